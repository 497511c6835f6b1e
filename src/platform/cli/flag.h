// A flag of one command: a text flag taking a value, or a switch that is on
// or off. Flags are local to the command that declares them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrel::platform::cli {

enum class FlagKind { kText, kSwitch };

struct Flag {
  std::string name;    // long name, without the dashes
  char shorthand = 0;  // one byte, 0 when the flag has none
  std::string usage;   // text shown in the Flags block of the help
  FlagKind kind = FlagKind::kText;
  std::string text = {};         // value of a text flag
  bool on = false;               // value of a switch
  std::string* bound = nullptr;  // also receives a text flag's value when set
  bool* boundOn = nullptr;       // also receives a switch's value when set
  // The values a text flag takes, besides the empty one (its default); any
  // other is refused when the command line is parsed. Also what completion
  // offers for the flag's value. Empty: any value.
  std::vector<std::string> choices = {};
  // The long names of the flags of the same command that may not be given
  // with this one.
  std::vector<std::string> excludes = {};
  // The long name of a flag of the same command without which this one
  // means nothing; empty: none.
  std::string needs = {};
  bool given = false;  // set from the command line, whatever the value

  // Sets the flag from a command-line value; a switch accepts the usual
  // spellings of true and false. The error text is the whole message.
  platform::Status set(std::string_view value);

  // "-h, --help", or "--name" for a flag without shorthand.
  std::string displayName() const;
};

// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
platform::Result<bool> parseBool(std::string_view value);

}  // namespace kestrel::platform::cli
