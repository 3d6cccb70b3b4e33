/*
 * Sorts a command's arguments into named options and positional arguments in one pass, guided by
 * the option list the caller passes in. Options are stored under their long name in the order
 * given, and Has and Value search that list afterwards. A failed Parse leaves what it had read so
 * far, so the results count only after it returns true.
 */
#include "command_line.h"

namespace {

const OptionDef* FindLong(std::span<const OptionDef> options, std::string_view name) {
  for (const OptionDef& o : options) {
    if (o.m_name == name) return &o;
  }
  return nullptr;
}

const OptionDef* FindShort(std::span<const OptionDef> options, char name) {
  for (const OptionDef& o : options) {
    if (o.m_shortName != '\0' && o.m_shortName == name) return &o;
  }
  return nullptr;
}

}  // namespace

bool CCommandLine::Parse(std::span<const std::string> args, std::span<const OptionDef> options,
                         std::string& error) {
  m_given.clear();
  m_positionals.clear();
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be an option and stays positional. A negative number such as "-5"
    // is taken for an option unless "--" came before it.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      m_positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const OptionDef* option = nullptr;
    std::string value;
    bool has_inline_value = false;
    if (arg[1] == '-') {
      std::string_view name = std::string_view(arg).substr(2);
      // Only the first equals sign separates: "--title=a=b" gives the value "a=b". "--title="
      // gives an empty value and does not take the next argument.
      const auto equals = name.find('=');
      if (equals != std::string_view::npos) {
        value = std::string(name.substr(equals + 1));
        name = name.substr(0, equals);
        has_inline_value = true;
      }
      option = FindLong(options, name);
    } else if (arg.size() == 2) {
      // Short options stand alone; a longer form such as "-qx" finds no option and is reported as
      // unknown.
      option = FindShort(options, arg[1]);
    }
    if (option == nullptr) {
      error = "unknown option " + arg;
      return false;
    }
    if (!option->m_takesValue) {
      if (has_inline_value) {
        error = "option --" + std::string(option->m_name) + " takes no value";
        return false;
      }
    } else if (!has_inline_value) {
      if (i + 1 >= args.size()) {
        error = "option --" + std::string(option->m_name) + " needs a value";
        return false;
      }
      // The next argument is taken as it is, even with a leading dash, and the index moves on so
      // that it is not read again as an option.
      value = args[++i];
    }
    m_given.push_back({std::string(option->m_name), std::move(value)});
  }
  return true;
}

bool CCommandLine::Has(std::string_view name) const {
  for (const Given& g : m_given) {
    if (g.m_name == name) return true;
  }
  return false;
}

// The pointer leads into m_given, so the next Parse or the end of this object makes it invalid.
const std::string* CCommandLine::Value(std::string_view name) const {
  const std::string* last = nullptr;
  for (const Given& g : m_given) {
    if (g.m_name == name) last = &g.m_value;
  }
  return last;
}
