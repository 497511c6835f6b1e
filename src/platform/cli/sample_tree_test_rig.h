// A small command tree used by the tests of this folder. Hooks and actions
// append what they were called with to a log, so tests can see what ran.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/cli/command.h"

namespace kestrel::platform::cli::testing {

struct SampleTree {
  std::unique_ptr<Command> root;
  std::vector<std::string> log;
  std::string zone;      // bound to list --zone
  std::string username;  // bound to create --username
};

inline std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const auto& w : words) s += (s.empty() ? "" : ",") + w;
  return s;
}

// app (version 1.2.3, persistent hook, action)
//   list   --zone/-z                 pre-run hook, action
//   create --username/-u --all/-a    action (--all is a switch)
//   group  (no action)
//     add                            action
inline std::unique_ptr<SampleTree> makeSampleTree() {
  auto t = std::make_unique<SampleTree>();
  SampleTree* self = t.get();
  auto logger = [self](std::string what) {
    return [self, what](Call& call) { self->log.push_back(what + "[" + joined(call.args) + "]"); };
  };

  t->root = makeCommand("app", "Does things.", "App does things.\nMore about it.\n\n");
  t->root->version = "1.2.3";
  t->root->persistentPreRun = logger("persistent " + std::string("app"));
  t->root->run = logger("app");

  auto list = makeCommand("list", "Lists things.");
  list->addTextFlag("zone", 'z', "Zone to list.", &t->zone);
  list->preRun = logger("pre list");
  list->run = logger("list");
  t->root->add(std::move(list));

  auto create = makeCommand("create", "Creates a thing.");
  create->addTextFlag("username", 'u', "Name of the thing.", &t->username);
  create->addSwitch("all", 'a', "Create all.");
  create->run = logger("create");
  t->root->add(std::move(create));

  auto group = makeCommand("group", "Groups things.");
  auto add = makeCommand("add", "Adds to a group.");
  add->run = logger("add");
  group->add(std::move(add));
  t->root->add(std::move(group));
  return t;
}

}  // namespace kestrel::platform::cli::testing
