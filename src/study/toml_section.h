// Reading a scenario's TOML tables: typed values with their line numbers,
// domain checks on the way in, and a report of keys nobody asked for, with
// the keys the section knows (a misspelt key is an error, not a silent
// default).
#ifndef VORNEL_STUDY_TOML_SECTION_H
#define VORNEL_STUDY_TOML_SECTION_H

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <toml++/toml.h>

#include "study/domain.h"
#include "vornel/study/study.h"

namespace vornel::study {

// Where problems go while one scenario file is read.
struct Context {
  std::string file;              // the scenario file as the user named it
  std::filesystem::path folder;  // relative paths in the scenario start here
  std::vector<Problem> errors, warnings;

  static std::string line_of(const toml::node *node) {
    return node ? "line " + std::to_string(node->source().begin.line) : std::string{};
  }
  // An entry of a list: its own line when the parser kept one (it keeps
  // none for the values of some lists), else the list's.
  static const toml::node *entry(const toml::node &item, const toml::node *list) {
    return item.source().begin.line ? &item : list;
  }
  void error(const toml::node *node, std::string message) {
    errors.push_back({file, line_of(node), std::move(message)});
  }
  // A path from the scenario: the label as written, the file beside the scenario.
  std::filesystem::path resolve(const std::string &written) const {
    const std::filesystem::path p(written);
    return p.is_absolute() ? p : folder / p;
  }
};

class Section {
 public:
  Section(Context &context, const toml::table &table, std::string name)
      : context_(context), table_(table), name_(std::move(name)) {}
  Section(const Section &) = delete;
  ~Section() { report_unknown(); }

  const std::string &name() const { return name_; }
  const toml::node *node(std::string_view key) {
    if (std::find(known_.begin(), known_.end(), key) == known_.end()) known_.emplace_back(key);
    return table_.get(key);
  }
  bool has(std::string_view key) { return node(key) != nullptr; }

  std::optional<double> number(std::string_view key) {
    const toml::node *n = node(key);
    if (!n) return std::nullopt;
    if (auto v = n->value<double>(); v && (n->is_integer() || n->is_floating_point())) return v;
    context_.error(n, fmt::format("{} must be a number, got {}", key, type_name(*n)));
    return std::nullopt;
  }

  // A number obeying `rule`; a stability class may also be a letter A to F.
  std::optional<double> checked(std::string_view key, Rule rule) {
    const toml::node *n = node(key);
    if (!n) return std::nullopt;
    std::optional<double> v;
    if (rule == Rule::stability_class && n->is_string()) {
      v = parse_number(*n->value<std::string>(), rule);
      if (!v) {
        context_.error(n, not_a_number(rule, key, *n->value<std::string>()));
        return std::nullopt;
      }
    } else {
      v = number(key);
      if (!v) return std::nullopt;
    }
    if (std::string m = check_value(rule, key, *v); !m.empty()) {
      context_.error(n, std::move(m));
      return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> text(std::string_view key) {
    const toml::node *n = node(key);
    if (!n) return std::nullopt;
    if (n->is_string()) return *n->value<std::string>();
    context_.error(n, fmt::format("{} must be a text in quotes, got {}", key, type_name(*n)));
    return std::nullopt;
  }

  // The file named by `key`, resolved beside the scenario; a missing file is
  // reported at the key, with the section and the path looked for.
  std::optional<std::filesystem::path> existing_file(std::string_view key) {
    const auto written = text(key);
    if (!written) return std::nullopt;
    const std::filesystem::path path = context_.resolve(*written);
    if (std::filesystem::exists(path)) return path;
    context_.error(node(key), fmt::format("{} {} = \"{}\": file not found (looked for {})", name_,
                                          key, *written, path.string()));
    return std::nullopt;
  }

  std::optional<bool> flag(std::string_view key) {
    const toml::node *n = node(key);
    if (!n) return std::nullopt;
    if (n->is_boolean()) return *n->value<bool>();
    context_.error(n, fmt::format("{} must be true or false, got {}", key, type_name(*n)));
    return std::nullopt;
  }

  const toml::table *table(std::string_view key) {
    const toml::node *n = node(key);
    if (!n) return nullptr;
    if (n->is_table()) return n->as_table();
    context_.error(n, fmt::format("{} must be a table, got {}", key, type_name(*n)));
    return nullptr;
  }

  // An array of tables ([[name.key]] blocks or key = [{...}, ...]).
  std::vector<const toml::table *> tables(std::string_view key) {
    std::vector<const toml::table *> out;
    const toml::node *n = node(key);
    if (!n) return out;
    const toml::array *a = n->as_array();
    if (!a) {
      context_.error(n, fmt::format("{} must be a list of tables, got {}", key, type_name(*n)));
      return out;
    }
    for (const toml::node &item : *a) {
      if (item.is_table()) out.push_back(item.as_table());
      else
        context_.error(Context::entry(item, n),
                       fmt::format("{} must hold tables, got {}", key, type_name(item)));
    }
    return out;
  }

  std::vector<double> numbers(std::string_view key) {
    std::vector<double> out;
    const toml::node *n = node(key);
    if (!n) return out;
    const toml::array *a = n->as_array();
    if (!a) {
      context_.error(n, fmt::format("{} must be a list of numbers, got {}", key, type_name(*n)));
      return out;
    }
    for (const toml::node &item : *a) {
      if (auto v = item.value<double>(); v && (item.is_integer() || item.is_floating_point()))
        out.push_back(*v);
      else
        context_.error(Context::entry(item, n),
                       fmt::format("{} must hold numbers, got {}", key, type_name(item)));
    }
    return out;
  }

  Context &context() { return context_; }

  // A value as a message shows it: a text in quotes, a number, "a list", ...
  static std::string type_name(const toml::node &n) {
    switch (n.type()) {
      case toml::node_type::string:
        return fmt::format("\"{}\"", *n.value<std::string>());
      case toml::node_type::integer:
      case toml::node_type::floating_point:
        return show_number(*n.value<double>());
      case toml::node_type::boolean:
        return *n.value<bool>() ? "true" : "false";
      case toml::node_type::table:
        return "a table";
      case toml::node_type::array:
        return "a list";
      default:
        return "a date or time";
    }
  }

 private:
  // Each key nobody asked for, with the keys that were asked for, in the
  // order they were asked.
  void report_unknown() {
    for (auto &&[key, value] : table_)
      if (std::find(known_.begin(), known_.end(), key.str()) == known_.end())
        context_.error(&value, fmt::format("unknown key '{}' in {}; known: {}", key.str(), name_,
                                           fmt::join(known_, ", ")));
  }

  Context &context_;
  const toml::table &table_;
  std::string name_;
  std::vector<std::string> known_;
};

}  // namespace vornel::study

#endif
