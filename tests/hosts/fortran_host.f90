! A host in Fortran: the library's entry point is an ordinary external
! subroutine with default by-reference arguments.
program fortran_host
  implicit none
  integer(4) :: nr, nl, stability, type(1), j, failed
  real(4) :: rx(4), ry(4), rz(4), x1(1), y1(1), x2(1), y2(1), w(1), h(1)
  real(4) :: traffic(1), factor(1), speed, bearing, mixing, averaging, roughness
  real(4) :: settling, deposition, c(4)
  integer(4) :: want(4)
  external :: vornel_matrix

  nr = 4
  rx = [30.0, -30.0, 0.0, 100.0]
  ry = [0.0, 0.0, 0.0, 200.0]
  rz = 1.8
  nl = 1
  x1 = 0.0; y1 = -500.0; x2 = 0.0; y2 = 500.0; w = 30.0; h = 0.0; type = 1
  traffic = 7500.0; factor = 30.0
  speed = 1.0; bearing = 270.0; stability = 4; mixing = 1000.0
  averaging = 60.0; roughness = 10.0; settling = 0.0; deposition = 0.0
  c = 0.0
  want = [int(z'458FC8AE'), 0, int(z'45977F73'), int(z'44FCC736')]

  call vornel_matrix(nr, rx, ry, rz, nl, x1, y1, x2, y2, w, h, type, traffic, factor, &
                     speed, bearing, stability, mixing, averaging, roughness, settling, &
                     deposition, c)

  failed = 0
  if (bearing /= 90.0) failed = 1
  do j = 1, 4
    if (transfer(c(j), 0_4) /= want(j)) then
      print '(a, i0, a, z8.8, a, z8.8)', 'receptor ', j, ': got ', transfer(c(j), 0_4), &
            ', want ', want(j)
      failed = 1
    end if
  end do
  if (failed /= 0) then
    print '(a)', 'Fortran host: FAILED'
    stop 1
  end if
  print '(a)', 'Fortran host: base case matches by bits'
end program fortran_host
