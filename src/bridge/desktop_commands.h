#pragma once
// The four desktop commands: argument reading and the hand-off to their bodies.
#include "bridge/bridge.h"
#include "bridge/dispatcher.h"

namespace hl::bridge {

class DesktopCommandHandler final : public CommandHandler {
 public:
  DesktopCommandHandler(DesktopCommands& commands, BridgeHost& host) : commands_(commands), host_(host) {}
  bool handle(const Call& call, const Responder& responder) override;

 private:
  void notify(const Call& call, const Responder& responder);
  void set_badge(const Call& call, const Responder& responder);
  void clipboard_image(const Responder& responder);

  DesktopCommands& commands_;
  BridgeHost& host_;
};

}  // namespace hl::bridge
