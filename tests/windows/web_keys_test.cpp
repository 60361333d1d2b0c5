// The keys the program takes from its views, and the engine's failed-load
// statuses as the program declares them against the outcomes the core
// gives them.
#include <gtest/gtest.h>

#include "platform/windows/web_keys.h"
#include "platform/windows/webview2/navigation.h"
#include "rules/web_engine.h"

namespace hl::platform::windows_backend {
namespace {

// Only Ctrl with neither Shift nor Alt, on virtual key 'W' or 'Q', maps to a program action. Every
// other combination, including the engine's own shortcuts, maps to none.
TEST(WindowKeys, OnlyCtrlAloneWithWOrQIsTheProgramsKey) {
  struct Case {
    UINT key;
    bool ctrl, shift, alt;
    WindowKey action;
  } cases[] = {
      {'W', true, false, false, WindowKey::close_window},
      {'Q', true, false, false, WindowKey::quit},
      {'W', false, false, false, WindowKey::none},
      {'Q', false, false, false, WindowKey::none},
      {'W', true, true, false, WindowKey::none},
      {'Q', true, false, true, WindowKey::none},
      {'W', false, false, true, WindowKey::none},
      {'w', true, false, false, WindowKey::none},  // virtual keys of letters are upper case
      // The engine's own: reload, find, print, zoom, back.
      {'R', true, false, false, WindowKey::none},
      {VK_F5, false, false, false, WindowKey::none},
      {'F', true, false, false, WindowKey::none},
      {'P', true, false, false, WindowKey::none},
      {VK_OEM_PLUS, true, false, false, WindowKey::none},
      {'0', true, false, false, WindowKey::none},
      {VK_LEFT, false, false, true, WindowKey::none},
  };
  // The failure message streams the key as a number with its three modifier flags, so a failing
  // row can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(window_key_for(c.key, c.ctrl, c.shift, c.alt), c.action)
        << c.key << " ctrl " << c.ctrl << " shift " << c.shift << " alt " << c.alt;
}

// Each status the program declares must sit at its position in the list (0 to 18) and equal the
// core's value, so a cast between the two enums is exact.
TEST(FailedLoads, TheDeclaredStatusesAreTheCoresAndMapToTheirPages) {
  using namespace webview2;
  using rules::LoadTrouble;
  using rules::WebErrorStatus;
  // Certificate statuses map to the untrusted page and connection statuses to the unreachable
  // page. The rest, such as cancellation or credential requests, get no page.
  const std::optional<LoadTrouble> unreachable = LoadTrouble::unreachable, untrusted = LoadTrouble::untrusted,
                                   nothing = std::nullopt;
  struct Case {
    COREWEBVIEW2_WEB_ERROR_STATUS declared;
    WebErrorStatus core;
    std::optional<LoadTrouble> page;
  } cases[] = {
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, WebErrorStatus::unknown, nothing},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
       WebErrorStatus::certificate_common_name_is_incorrect, untrusted},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, WebErrorStatus::certificate_expired, untrusted},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
       WebErrorStatus::client_certificate_contains_errors, untrusted},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, WebErrorStatus::certificate_revoked, untrusted},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, WebErrorStatus::certificate_is_invalid, untrusted},
      {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, WebErrorStatus::server_unreachable, unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, WebErrorStatus::timeout, unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE,
       WebErrorStatus::error_http_invalid_server_response, nothing},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, WebErrorStatus::connection_aborted, unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, WebErrorStatus::connection_reset, unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, WebErrorStatus::disconnected, unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, WebErrorStatus::cannot_connect, unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, WebErrorStatus::host_name_not_resolved, unreachable},
      {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, WebErrorStatus::operation_canceled, nothing},
      {COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, WebErrorStatus::redirect_failed, nothing},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, WebErrorStatus::unexpected_error, nothing},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
       WebErrorStatus::valid_authentication_credentials_required, nothing},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED,
       WebErrorStatus::valid_proxy_authentication_required, nothing},
  };
  // Counting from 0, a row left out, added or swapped breaks every later comparison.
  int expected = 0;
  for (const auto& c : cases) {
    // The documented order, without gaps.
    EXPECT_EQ(static_cast<int>(c.declared), expected++);
    // Compared as int because the two enums are distinct types.
    EXPECT_EQ(static_cast<int>(c.declared), static_cast<int>(c.core));
    // The result must match the row's expected page, including nullopt for statuses that get no
    // page.
    EXPECT_EQ(rules::load_trouble_for_web_error(c.declared), c.page) << c.declared;
  }
}

}  // namespace
}  // namespace hl::platform::windows_backend
