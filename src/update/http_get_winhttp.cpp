// The HTTPS GET interface over WinHTTP, synchronous, for the Windows program.
//
// - HTTPS only: the address and every redirect target must be https. WinHTTP
//   follows no redirect by itself here; each one is read, checked and
//   followed by hand (at most 10), so that a redirect to plain HTTP or to
//   anything unparsable ends the transfer with an error.
// - Certificate and host-name checks are WinHTTP's own against the system's
//   certificate store; no security flag is ever relaxed.
// - Proxy: the one passed in, otherwise the user's (the system's automatic
//   proxy where WinHTTP offers it, Windows 8.1 on; before that the user's
//   Internet settings: automatic detection, a configuration script or a
//   fixed proxy), otherwise none.
// - `ca_file` narrows the trust instead of replacing the system's store,
//   which WinHTTP has no way to do: the system must trust the server's chain
//   (that is where a test installs its CA) and the chain's root must also be
//   one of the certificates in the file, or the answer is refused.
// - The low-speed rule becomes WinHTTP's send and receive time-outs: a
//   transfer that stays silent for `low_speed_seconds` is dropped.
#include <windows.h>
// after windows.h
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "config/url.h"
#include "update/http_get.h"
#include "util/files.h"
#include "util/utf16.h"

namespace hl::update {
namespace {

constexpr int kMaxRedirects = 10;

std::wstring wide(std::string_view text) {
  auto u16 = utf16::from_utf8(text);
  return std::wstring(u16.begin(), u16.end());
}

std::string narrow(std::wstring_view text) {
  return utf16::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The system's text for a WinHTTP or Win32 error number.
std::string error_text(const char* what, DWORD code = GetLastError()) {
  wchar_t* message = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE |
                      FORMAT_MESSAGE_IGNORE_INSERTS;
  std::string text = std::string(what) + " (" + std::to_string(code) + ")";
  if (FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&message), 0,
                     nullptr) != 0 &&
      message) {
    std::wstring_view m(message);
    while (!m.empty() && (m.back() == L'\n' || m.back() == L'\r' || m.back() == L' ')) m.remove_suffix(1);
    text = std::string(what) + ": " + narrow(m) + " (" + std::to_string(code) + ")";
    LocalFree(message);
  }
  return text;
}

struct Internet {
  HINTERNET handle = nullptr;
  Internet() = default;
  explicit Internet(HINTERNET h) : handle(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  Internet(Internet&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  Internet& operator=(Internet&& other) noexcept {
    std::swap(handle, other.handle);
    return *this;
  }
  ~Internet() {
    if (handle) WinHttpCloseHandle(handle);
  }
  explicit operator bool() const { return handle != nullptr; }
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A header of the answer, as text; nullopt when the answer has none.
std::optional<std::wstring> query_header(HINTERNET request, DWORD info, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, name, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, info, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::optional<std::uint64_t> decimal(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9' || n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - L'0');
  }
  return n;
}

// The user's proxy for `address` from the Internet settings, for systems
// whose WinHTTP has no automatic proxy. False when the settings name none.
bool user_proxy_for(HINTERNET session, const std::wstring& address, WINHTTP_PROXY_INFO& proxy) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return false;
  bool found = false;
  if (settings.fAutoDetect || settings.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS automatic{};
    automatic.fAutoLogonIfChallenged = TRUE;
    if (settings.lpszAutoConfigUrl) {
      automatic.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      automatic.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
    } else {
      automatic.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      automatic.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    found = WinHttpGetProxyForUrl(session, address.c_str(), &automatic, &proxy) != FALSE;
  }
  if (!found && settings.lpszProxy) {
    proxy.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy.lpszProxy = settings.lpszProxy;
    proxy.lpszProxyBypass = settings.lpszProxyBypass;
    settings.lpszProxy = nullptr;  // now the proxy's, freed with it
    settings.lpszProxyBypass = nullptr;
    found = true;
  }
  if (settings.lpszAutoConfigUrl) GlobalFree(settings.lpszAutoConfigUrl);
  if (settings.lpszProxy) GlobalFree(settings.lpszProxy);
  if (settings.lpszProxyBypass) GlobalFree(settings.lpszProxyBypass);
  return found;
}

void free_proxy(WINHTTP_PROXY_INFO& proxy) {
  if (proxy.lpszProxy) GlobalFree(proxy.lpszProxy);
  if (proxy.lpszProxyBypass) GlobalFree(proxy.lpszProxyBypass);
  proxy = {};
}

// The DER bytes of every certificate in a PEM file.
Result<std::vector<std::vector<BYTE>>> certificates_in(const std::string& pem_file) {
  auto text = files::read_file(files::path_from_utf8(pem_file), 1 << 20);
  if (!text) return make_error("cannot read the CA file " + pem_file + ": " + text.error().message);
  std::vector<std::vector<BYTE>> certificates;
  constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  for (std::size_t at = text->find(begin); at != std::string::npos; at = text->find(begin, at)) {
    const std::size_t stop = text->find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = text->substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                             &size, nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                               der.data(), &size, nullptr, nullptr))
        certificates.push_back(std::move(der));
    }
    at = stop;
  }
  if (certificates.empty()) return make_error("the CA file " + pem_file + " holds no certificate");
  return certificates;
}

// Whether the root of the server's certificate chain is one of `roots`.
bool chain_ends_in(HINTERNET request, const std::vector<std::vector<BYTE>>& roots) {
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof server;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) return false;
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  bool found = false;
  if (CertGetCertificateChain(nullptr, server, nullptr, server->hCertStore, &parameters, 0, nullptr, &chain) && chain &&
      chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    found = std::any_of(roots.begin(), roots.end(), [&](const std::vector<BYTE>& der) {
      return der.size() == root->cbCertEncoded && std::equal(der.begin(), der.end(), root->pbCertEncoded);
    });
  }
  if (chain) CertFreeCertificateChain(chain);
  CertFreeCertificateContext(server);
  return found;
}

struct Session {
  Internet handle;
  bool automatic_proxy = false;  // WinHTTP finds the user's proxy itself
};

Result<Session> open_session(const HttpOptions& options) {
  Session session;
  const std::wstring agent = wide(options.user_agent);
  if (options.proxy) {
    const std::wstring proxy = wide(*options.proxy);
    session.handle = Internet(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                          WINHTTP_NO_PROXY_BYPASS, 0));
  } else {
    session.handle =
        Internet(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
    session.automatic_proxy = static_cast<bool>(session.handle);
    if (!session.handle)
      session.handle = Internet(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                            WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session.handle) return make_error(error_text("the HTTP client cannot start"));
  // Name resolution without a limit of its own; connecting within the
  // connect time-out; sending and receiving while bytes keep coming.
  const int connect = static_cast<int>(std::clamp<long>(options.connect_timeout_seconds, 1, 86400) * 1000);
  const int silence = static_cast<int>(std::clamp<long>(options.low_speed_seconds, 1, 86400) * 1000);
  if (!WinHttpSetTimeouts(session.handle.handle, 0, connect, silence, silence))
    return make_error(error_text("the HTTP client cannot set its time-outs"));
  return session;
}

// The host as WinHTTP takes it: an IPv6 address without its brackets.
std::wstring connect_host(const url::Url& target) {
  std::string host = target.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return wide(host);
}

}  // namespace

Result<HttpHead> http_get(const std::string& address, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view accept, const HttpOptions& options, std::uint64_t body_limit,
                          const BodySink& sink) {
  auto target = url::parse(address);
  if (!target) return make_error("not an address: " + address);
  if (target->scheme != "https") return make_error("only HTTPS addresses are fetched: " + address);

  std::vector<std::vector<BYTE>> pinned_roots;
  if (options.ca_file) {
    auto roots = certificates_in(*options.ca_file);
    if (!roots) return roots.error();
    pinned_roots = std::move(*roots);
  }

  auto session = open_session(options);
  if (!session) return session.error();

  std::wstring extra_headers;
  bool has_accept = false;
  for (const auto& [name, value] : headers) {
    has_accept = has_accept || equals_ignoring_case(name, "accept");
    extra_headers += wide(name + ": " + value) + L"\r\n";
  }
  if (!has_accept) extra_headers += wide("Accept: " + std::string(accept)) + L"\r\n";

  for (int redirects = 0;; ++redirects) {
    const std::wstring current = wide(target->href());
    Internet connection(WinHttpConnect(session->handle.handle, connect_host(*target).c_str(),
                                       target->port.value_or(INTERNET_DEFAULT_HTTPS_PORT), 0));
    if (!connection) return make_error(error_text("cannot reach the server"));
    const std::wstring object = wide(target->path + (target->query ? "?" + *target->query : ""));
    Internet request(WinHttpOpenRequest(connection.handle, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) return make_error(error_text("cannot make the request"));

    // Redirects are followed here, one checked step at a time.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(request.handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled))
      return make_error(error_text("cannot turn automatic redirects off"));
    WinHttpSetOption(request.handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    WINHTTP_PROXY_INFO proxy{};
    if (!options.proxy && !session->automatic_proxy && user_proxy_for(session->handle.handle, current, proxy)) {
      const bool set = WinHttpSetOption(request.handle, WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
      free_proxy(proxy);
      if (!set) return make_error(error_text("cannot use the user's proxy"));
    }

    if (!WinHttpSendRequest(request.handle, extra_headers.c_str(), static_cast<DWORD>(extra_headers.size()),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      return make_error(error_text("the request failed"));
    if (!WinHttpReceiveResponse(request.handle, nullptr)) return make_error(error_text("no answer"));
    if (!pinned_roots.empty() && !chain_ends_in(request.handle, pinned_roots))
      return make_error("the server's certificate does not come from the given CA");

    HttpHead head;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return make_error(error_text("the answer has no status"));
    head.status = static_cast<long>(status);
    if (auto reason = query_header(request.handle, WINHTTP_QUERY_STATUS_TEXT)) head.reason = narrow(*reason);
    if (auto length = query_header(request.handle, WINHTTP_QUERY_CONTENT_LENGTH)) head.content_length = decimal(*length);

    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect) {
      auto location = query_header(request.handle, WINHTTP_QUERY_LOCATION);
      if (location) {
        if (redirects == kMaxRedirects) return make_error("too many redirects");
        auto next = url::parse(narrow(*location), *target);
        if (!next) return make_error("a redirect to something that is no address");
        if (next->scheme != "https") return make_error("a redirect away from HTTPS: " + next->href());
        target = std::move(next);
        continue;
      }
    }

    if (!successful(head.status)) return head;  // its body is not passed on
    if (head.content_length && *head.content_length > body_limit)
      return make_error("the answer is larger than " + std::to_string(body_limit) + " bytes");

    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t received = 0;
    for (;;) {
      DWORD read = 0;
      if (!WinHttpReadData(request.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &read))
        return make_error(error_text("the answer broke off"));
      if (read == 0) break;
      received += read;
      if (received > body_limit)
        return make_error("the answer is larger than " + std::to_string(body_limit) + " bytes");
      if (!sink(std::span(buffer).first(read), head)) return make_error("the transfer was stopped");
    }
    return head;
  }
}

}  // namespace hl::update
