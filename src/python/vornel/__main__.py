"""python3 -m vornel: `vornel run` and `vornel check`, with runs on a Dask cluster.

    python3 -m vornel run study.toml                          on this machine
    python3 -m vornel run study.toml --scheduler tcp://HOST:8786
    python3 -m vornel run study.toml --scheduler tls://HOST:8786 \\
        --tls-ca-file ca.pem --tls-cert client.pem --tls-key client.key
    python3 -m vornel check study.toml

Writes the same files as `vornel run`.  Exit codes: 0 success, 1 input
errors, 2 usage errors.
"""

import argparse
import ipaddress
import os
import socket
import sys
import urllib.parse

from . import OutputError, Problem, Scenario, ScenarioError, _vornel


def _print_problems(problems, kind):
    for p in problems:
        print(f"{kind}: {p}", file=sys.stderr)


def _report(problems, tail="nothing was written"):
    _print_problems(problems, "error")
    n = len(problems)
    print(f"{n} problem{'' if n == 1 else 's'} found; {tail}", file=sys.stderr)
    return 1


def _loopback(address):
    host = urllib.parse.urlsplit(address if "://" in address else "tcp://" + address).hostname or ""
    try:
        return all(ipaddress.ip_address(info[4][0]).is_loopback
                   for info in socket.getaddrinfo(host, None))
    except (OSError, ValueError):
        return False


def _client(args):
    from distributed import Client
    security = None
    if args.tls_ca_file or args.tls_cert or args.tls_key:
        from distributed.security import Security
        security = Security(tls_ca_file=args.tls_ca_file, tls_client_cert=args.tls_cert,
                            tls_client_key=args.tls_key, require_encryption=True)
    elif args.scheduler.startswith("tcp://") and not _loopback(args.scheduler):
        print("warning: tcp:// is neither encrypted nor authenticated: anyone who reaches the "
              "scheduler can run code on its workers; use tls:// with certificates outside a "
              "trusted network", file=sys.stderr)
    return Client(args.scheduler, security=security, timeout=args.connect_timeout)


def _run(args):
    scenario = Scenario.load(args.scenario)
    _print_problems(scenario.warnings, "warning")
    try:
        scenario.check(map=args.map)
    except ScenarioError as e:
        return _report(e.problems)
    if scenario.is_series and (args.links or scenario._core.link_contributions):
        print("warning: a time-series study writes statistics only, no per-link contributions",
              file=sys.stderr)
    links = True if args.links else None
    if not scenario.is_series and not args.force:
        refusal = _vornel.link_table_refusal(scenario._core, bool(args.links or scenario._core.link_contributions),
                                             args.threads or 0)
        if refusal:
            return _report([Problem("", "", refusal)])
    progress = not args.quiet and sys.stderr.isatty()
    if args.scheduler:
        with _client(args) as client:
            results = scenario.run(client=client, progress=progress, links=links)
    else:
        results = scenario.run(threads=args.threads, progress=progress, links=links)
    try:
        files = results.write(args.output, map=args.map)
    except OutputError as e:
        _print_problems(e.problems, "error")
        print("the outputs were not written", file=sys.stderr)
        return 1
    if not args.quiet:
        print(f"{scenario.name}\n{scenario.link_count} links, {scenario.receptor_count} receptors, "
              f"{scenario.condition_count} conditions\n")
        folder = args.output or scenario.output_directory
        print(f"Outputs in {folder}:")
        for f in files:
            print(f"  {os.path.basename(f)}")
    return 0


def _check(args):
    scenario = Scenario.load(args.scenario)
    _print_problems(scenario.warnings, "warning")
    try:
        scenario.check()
    except ScenarioError as e:
        return _report(e.problems)
    if not args.quiet:
        print(f"{args.scenario}: ok: {scenario.link_count} links, {scenario.receptor_count} receptors, "
              f"{scenario.condition_count} conditions")
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m vornel", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("run", help="run a scenario")
    run.add_argument("scenario", help="scenario file (TOML)")
    run.add_argument("-o", "--output", help="output folder, instead of the scenario's")
    run.add_argument("-t", "--threads", type=int, help="threads on this machine (default: every core)")
    run.add_argument("--links", action="store_true", help="also write the contribution of every link")
    run.add_argument("--force", action="store_true",
                     help="write the per-link contributions even past 1 GB or half the memory")
    run.add_argument("--map", metavar="FILE", help="also draw a map into FILE.png or FILE.svg")
    run.add_argument("--scheduler", metavar="ADDRESS",
                     help="run on the Dask cluster of this scheduler (tcp://HOST:8786, tls://...)")
    run.add_argument("--tls-ca-file", help="certificate authority of the cluster (tls://)")
    run.add_argument("--tls-cert", help="this client's certificate (tls://)")
    run.add_argument("--tls-key", help="this client's private key (tls://)")
    run.add_argument("--connect-timeout", type=float, default=30, metavar="SECONDS",
                     help="how long to wait for the scheduler (default 30)")
    run.add_argument("-q", "--quiet", action="store_true", help="no progress bar and no summary")
    check = commands.add_parser("check", help="check a scenario and the files it names")
    check.add_argument("scenario")
    check.add_argument("-q", "--quiet", action="store_true")
    args = parser.parse_args(argv)
    if args.command == "run" and args.threads is not None and args.threads < 1:
        parser.error("--threads must be 1 or more")
    return _run(args) if args.command == "run" else _check(args)


if __name__ == "__main__":
    sys.exit(main())
