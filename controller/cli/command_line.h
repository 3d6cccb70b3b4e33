#pragma once
// The arguments of one tavictl command: options ("--name", "--name VALUE", "--name=VALUE",
// single-letter aliases such as "-q") and positional arguments, in any order; "--" ends the
// options.

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OptionDef {
  std::string_view m_name;  // without the dashes: "server"
  bool m_takesValue;        // "--server HOST:PORT"
  char m_shortName = '\0';  // 'q' for "-q"
};

class CCommandLine final {
 public:
  // Parses `args` against the options of the command (plus nothing else). False with `error`
  // set for an unknown option or a missing value.
  bool Parse(std::span<const std::string> args, std::span<const OptionDef> options,
             std::string& error);

  bool Has(std::string_view name) const;
  // The last value given for the option, or nullptr.
  const std::string* Value(std::string_view name) const;
  const std::vector<std::string>& Positionals() const { return m_positionals; }

 private:
  struct Given {
    std::string m_name;
    std::string m_value;
  };
  std::vector<Given> m_given;
  std::vector<std::string> m_positionals;
};
