#pragma once
// The gate every page call passes: invoke key, origin, access table, then
// routing to a shell service or to the command handler. Every path answers
// exactly once, except a wrong invoke key, which drops the call.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/access.h"
#include "bridge/call.h"

namespace hl::bridge {

// A shell service addressed as "plugin:<service>|<command>".
class Service {
 public:
  virtual ~Service() = default;
  // False when the service has no such command; the call is then still unanswered.
  virtual bool handle(std::string_view command, const Call& call, const Responder& responder) = 0;
};

// The application's own commands, addressed by their plain name.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // False when the name is none of the application's commands.
  virtual bool handle(const Call& call, const Responder& responder) = 0;
};

struct PluginCommand {
  std::string service;
  std::string command;
};

// Splits "plugin:<service>|<command>[|...]"; nullopt for any other string.
std::optional<PluginCommand> split_plugin_command(std::string_view command);

class Dispatcher {
 public:
  // Writes the one line about a dropped call; the default goes to stderr.
  using DropReport = std::function<void(std::string_view line)>;

  Dispatcher(std::string invoke_key, AccessTable table, CommandHandler& handler, DropReport report = {});

  // Services are looked up by name; the dispatcher does not own them.
  void add_service(std::string name, Service& service);

  void dispatch(const Call& call, const Responder& responder);

 private:
  void route(const Call& call, const Responder& responder);

  std::string invoke_key_;
  AccessTable table_;
  CommandHandler& handler_;
  DropReport report_;
  std::map<std::string, Service*, std::less<>> services_;
};

// A known service whose commands are never granted; it handles nothing.
class RefusedService final : public Service {
 public:
  bool handle(std::string_view, const Call&, const Responder&) override { return false; }
};

}  // namespace hl::bridge
