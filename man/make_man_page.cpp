// Writes kestrel(1) from man/kestrel.1.in: the program's command tree (the
// command table and the built-in commands) becomes the COMMANDS and OPTIONS
// sections, so a new command or flag appears in the page by itself.
//   make_man_page <template> <output>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "build_settings.h"
#include "cmd/program.h"
#include "platform/cli/builtin_commands.h"
#include "platform/cli/man_page.h"

namespace {

bool replace(std::string& text, const std::string& mark, const std::string& with) {
  const auto at = text.find(mark);
  if (at == std::string::npos) return false;
  text.replace(at, mark.size(), with);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrel;
  if (argc != 3) {
    std::cerr << "usage: make_man_page <template> <output>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  std::string page = read.str();
  if (!in) {
    std::cerr << "make_man_page: cannot read " << argv[1] << "\n";
    return 1;
  }

  cmd::Program program;
  program.commands = cmd::commandTable();
  program.hooks = cmd::treeHooks();
  program.root = cmd::makeCommandTree([] { return std::string(); }, program.commands, program.hooks,
                                      program.scope);
  platform::cli::addBuiltinCommands(*program.root);

  if (!replace(page, "@KESTREL_SECTIONS@\n", platform::cli::manSections(*program.root)) ||
      !replace(page, "@KESTREL_VERSION@", platform::cli::roffText(settings::kVersionText))) {
    std::cerr << "make_man_page: a mark is missing from " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << page;
  out.close();
  if (!out) {
    std::cerr << "make_man_page: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
