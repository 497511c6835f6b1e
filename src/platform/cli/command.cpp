/*
 * Implements the command tree: lookup of children and flags, and the rules for what a listing
 * shows. A parent owns its children, and each child points back to its parent, which is how path()
 * and root() climb. Availability is worked out on demand by recursion downwards, so it follows
 * later changes to the tree.
 */
#include "platform/cli/command.h"

#include <algorithm>
#include <utility>

namespace kestrel::platform::cli {

// The name is the first word of use: "help [command]" gives "help". Without a space, find returns
// npos and substr keeps the whole text.
std::string Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::path() const {
  if (!parent_) return name();
  return parent_->path() + " " + name();
}

Command& Command::root() { return parent_ ? parent_->root() : *this; }

Command& Command::add(std::unique_ptr<Command> child) {
  // The back pointer is raw, so a parent must stay at its address while it has children.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command* Command::child(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->name() == name) return c.get();
  }
  return nullptr;
}

// A command that cannot run itself still counts when some descendant can; hiding a command also
// keeps it from making its parent available.
bool Command::isAvailable() const {
  if (hidden || isHelpCommand) return false;
  return runnable() || hasAvailableChildren();
}

bool Command::hasAvailableChildren() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->isAvailable(); });
}

std::vector<const Command*> Command::listedChildren() const {
  std::vector<const Command*> listed;
  for (const auto& c : children_) {
    // The help command is never available by the rule above, so it is let in by name of its mark.
    if (c->isAvailable() || c->isHelpCommand) listed.push_back(c.get());
  }
  // Stable, so commands with equal names keep the order they were added in.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return listed;
}

Flag& Command::addTextFlag(std::string name, char shorthand, std::string usage,
                           std::string* bound) {
  return flags_.emplace_back(
      Flag{std::move(name), shorthand, std::move(usage), FlagKind::kText, "", false, bound});
}

Flag& Command::addSwitch(std::string name, char shorthand, std::string usage, bool* bound) {
  return flags_.emplace_back(Flag{std::move(name), shorthand, std::move(usage), FlagKind::kSwitch,
                                  "", false, nullptr, bound});
}

const Flag* Command::flag(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const Flag* Command::flagByShorthand(char shorthand) const {
  // Zero means no shorthand; without this check it would match the first flag that has none.
  if (shorthand == 0) return nullptr;
  for (const auto& f : flags_) {
    if (f.shorthand == shorthand) return &f;
  }
  return nullptr;
}

Flag* Command::flag(std::string_view name) {
  // Casting const away is sound here because this overload runs on a non-const command.
  return const_cast<Flag*>(std::as_const(*this).flag(name));
}

Flag* Command::flagByShorthand(char shorthand) {
  return const_cast<Flag*>(std::as_const(*this).flagByShorthand(shorthand));
}

std::unique_ptr<Command> makeCommand(std::string use, std::string shortDescription,
                                     std::string longDescription) {
  auto c = std::make_unique<Command>();
  c->use = std::move(use);
  c->shortDescription = std::move(shortDescription);
  c->longDescription = std::move(longDescription);
  return c;
}

void declareHelpFlag(Command& command) {
  if (command.flag("help")) return;
  // A command that already uses -h for something else gets --help without a shorthand.
  command.addSwitch("help", command.flagByShorthand('h') ? 0 : 'h', "help for " + command.name());
}

void declareVersionFlag(Command& command) {
  if (command.version.empty() || command.flag("version")) return;
  command.addSwitch("version", command.flagByShorthand('v') ? 0 : 'v',
                    "version for " + command.name());
}

}  // namespace kestrel::platform::cli
