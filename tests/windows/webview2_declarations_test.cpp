// The WebView2 interfaces the program declares (platform/windows/webview2)
// against the published reference: each interface's identifier as written
// beside it, and the number of methods it has. A method left out, added or
// duplicated moves every later slot of the vtable, which the engine would
// only show as a call landing in the wrong method.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/windows/webview2/all.h"
#include "platform/windows/webview2/request_source.h"

namespace {

using namespace hl::platform::windows_backend::webview2;

// The vtable slot of a virtual method, IUnknown's three counted: GCC's
// pointer to a virtual member holds one plus the slot's byte offset.
template <class Method>
std::ptrdiff_t slot_of(Method method) {
  // GCC's pointer to member function is two words: the function pointer or, for a virtual method,
  // 1 plus the slot's byte offset, followed by the this-adjustment.
  struct Raw {
    std::ptrdiff_t pointer;
    std::ptrdiff_t adjustment;
  };
  // The build stops if the compiler's member pointer is not two words wide, where the reading
  // below would mean nothing.
  static_assert(sizeof(Method) == sizeof(Raw));
  Raw raw;
  // memcpy copies the bytes out instead of reinterpreting the member pointer through a cast.
  std::memcpy(&raw, &method, sizeof raw);
  // On 64-bit, Release at slot 2 reads 1 + 16 = 17, and (17 - 1) / 8 = 2.
  return (raw.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

struct Declared {
  const char* name;
  // The identifier the program compiled in, compared with the parsed documented text.
  const GUID& iid;
  const wchar_t* documented_iid;
  std::ptrdiff_t last_slot;     // slot of the last method declared
  std::ptrdiff_t method_count;  // the documented count of its own methods
  std::ptrdiff_t base_slots;    // slots before its own: 3 for IUnknown
};

// Turns the interface name into text and wraps the documented identifier in the braces
// CLSIDFromString needs. The macro is only for interfaces deriving straight from IUnknown.
#define HL_DECLARED(Interface, text, last, count) \
  Declared { #Interface, iid<Interface>, L"{" text L"}", slot_of(&Interface::last), count, 3 }

TEST(WebView2Declarations, MatchTheDocumentedIdentifiersAndMethodCounts) {
  // Each row must satisfy last_slot + 1 == base_slots + method_count. For ICoreWebView2Deferral,
  // Complete must sit at slot 3, since 3 + 1 = 4 = 3 + 1.
  const Declared declared[] = {
      HL_DECLARED(ICoreWebView2NavigationStartingEventArgs, L"5b495469-e119-438a-9b18-7604f25f2e49", get_NavigationId, 7),
      HL_DECLARED(ICoreWebView2ContentLoadingEventArgs, L"0c8a1275-9b6b-4901-87ad-70df25bafa6e", get_NavigationId, 2),
      HL_DECLARED(ICoreWebView2NavigationCompletedEventArgs, L"30d68b7d-20d9-4752-a9ca-ec8448fbb5c1", get_NavigationId,
                  3),
      HL_DECLARED(ICoreWebView2WebMessageReceivedEventArgs, L"0f99a40c-e962-4207-9e92-e3d542eff849",
                  TryGetWebMessageAsString, 3),
      HL_DECLARED(ICoreWebView2NewWindowRequestedEventArgs, L"34acb11c-fc37-4418-9132-f9c21d1eafb9", get_WindowFeatures,
                  8),
      HL_DECLARED(ICoreWebView2WindowFeatures, L"5eaf559f-b46e-4397-8860-e422f287ff1e", get_ShouldDisplayScrollBars, 10),
      HL_DECLARED(ICoreWebView2WebResourceRequestedEventArgs, L"453e667f-12c7-49d4-be6d-ddbe7956f57a",
                  get_ResourceContext, 5),
      HL_DECLARED(ICoreWebView2WebResourceRequest, L"97055cd4-512c-4264-8b5f-e3f446cea6a5", get_Headers, 7),
      HL_DECLARED(ICoreWebView2WebResourceResponse, L"aafcc94f-fa27-48fd-97df-830ef75aaec9", put_ReasonPhrase, 7),
      HL_DECLARED(ICoreWebView2HttpRequestHeaders, L"e86cac0e-5523-465c-b536-8fb9fc8c8c60", GetIterator, 6),
      HL_DECLARED(ICoreWebView2HttpResponseHeaders, L"03c5ff5a-9b45-4a88-881c-89a9f328619c", GetIterator, 5),
      // After the five methods of ICoreWebView2WebResourceRequestedEventArgs.
      Declared{"ICoreWebView2WebResourceRequestedEventArgs2", iid<ICoreWebView2WebResourceRequestedEventArgs2>,
               L"{9c562c24-b219-4d7f-92f6-b187fbbadd56}",
               slot_of(&ICoreWebView2WebResourceRequestedEventArgs2::get_RequestedSourceKind), 1, 8},
      HL_DECLARED(ICoreWebView2HttpHeadersCollectionIterator, L"0702fc30-f43b-47bb-ab52-a42cb552ad9f", MoveNext, 3),
      HL_DECLARED(ICoreWebView2Deferral, L"c10e7f7b-b585-46f0-a623-8befbf3e4ee0", Complete, 1),
      HL_DECLARED(ICoreWebView2PermissionRequestedEventArgs, L"973ae2ef-ff18-4894-8fb2-3c758f046810", GetDeferral, 6),
      HL_DECLARED(ICoreWebView2AcceleratorKeyPressedEventArgs, L"9f760f8a-fb79-42be-9990-7b56900fa9c7", put_Handled, 6),
      HL_DECLARED(ICoreWebView2NavigationCompletedEventHandler, L"d33a35bf-1c49-4f98-93ab-006e0533fe1c", Invoke, 1),
      HL_DECLARED(ICoreWebView2DownloadOperation, L"3d6b6cf2-afe1-44c7-a995-c65117714336", get_CanResume, 19),
      HL_DECLARED(ICoreWebView2DownloadStartingEventArgs, L"e99bbe21-43e9-4544-a732-282764eafa60", GetDeferral, 8),
      HL_DECLARED(ICoreWebView2DownloadStartingEventHandler, L"efedc989-c396-41ca-83f7-07f845a55724", Invoke, 1),
      HL_DECLARED(ICoreWebView2ContextMenuItem, L"7aed49e3-a93f-497a-811c-749c6b6b6c65", remove_CustomItemSelected, 13),
      HL_DECLARED(ICoreWebView2ContextMenuItemCollection, L"f562a2f5-c415-45cf-b909-d4b7c1e276d3", InsertValueAtIndex,
                  4),
      HL_DECLARED(ICoreWebView2ContextMenuRequestedEventArgs, L"a1d309ee-c03f-11eb-8529-0242ac130003", GetDeferral, 8),
      HL_DECLARED(ICoreWebView2ContextMenuRequestedEventHandler, L"04d3fe1d-ab87-42fb-a898-da241d35b63c", Invoke, 1),
      HL_DECLARED(ICoreWebView2WindowCloseRequestedEventHandler, L"5c19e9e0-092f-486b-affa-ca8231913039", Invoke, 1),
      // Declared earlier; counted here too, so that the table covers every
      // interface the engine calls.
      HL_DECLARED(ICoreWebView2, L"76eceacb-0462-4d94-ac83-423a6793775e", remove_WindowCloseRequested, 58),
      HL_DECLARED(ICoreWebView2Controller, L"4d00c0d1-9434-4eb6-8078-8697a560334f", get_CoreWebView2, 23),
      HL_DECLARED(ICoreWebView2Environment, L"b96d755e-0319-4e92-a296-23436f46a1fc", remove_NewBrowserVersionAvailable,
                  5),
      HL_DECLARED(ICoreWebView2Settings, L"e562e4f0-d7fa-43ac-8d71-c05150499f00", put_IsBuiltInErrorPageEnabled, 18),
      HL_DECLARED(ICoreWebView2EnvironmentOptions, L"2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5",
                  put_AllowSingleSignOnUsingOSPrimaryAccount, 8),
  };
  // The later versions of the web view: the methods each adds, in order,
  // after all of the versions before it.
  struct Version {
    // Names the version only for SCOPED_TRACE output.
    const char* name;
    std::ptrdiff_t last_slot;
    // The methods this version adds to the one before, not its full count.
    std::ptrdiff_t own_methods;
  };
  const Version versions[] = {
      {"ICoreWebView2", slot_of(&ICoreWebView2::remove_WindowCloseRequested), 58},
      {"ICoreWebView2_2", slot_of(&ICoreWebView2_2::get_Environment), 7},
      {"ICoreWebView2_3", slot_of(&ICoreWebView2_3::ClearVirtualHostNameToFolderMapping), 5},
      {"ICoreWebView2_4", slot_of(&ICoreWebView2_4::remove_DownloadStarting), 4},
      {"ICoreWebView2_5", slot_of(&ICoreWebView2_5::remove_ClientCertificateRequested), 2},
      {"ICoreWebView2_6", slot_of(&ICoreWebView2_6::OpenTaskManagerWindow), 1},
      {"ICoreWebView2_7", slot_of(&ICoreWebView2_7::PrintToPdf), 1},
      {"ICoreWebView2_8", slot_of(&ICoreWebView2_8::get_IsDocumentPlayingAudio), 7},
      {"ICoreWebView2_9", slot_of(&ICoreWebView2_9::put_DefaultDownloadDialogMargin), 9},
      {"ICoreWebView2_10", slot_of(&ICoreWebView2_10::remove_BasicAuthenticationRequested), 2},
      {"ICoreWebView2_11", slot_of(&ICoreWebView2_11::remove_ContextMenuRequested), 3},
      {"ICoreWebView2_12", slot_of(&ICoreWebView2_12::get_StatusBarText), 3},
      {"ICoreWebView2_13", slot_of(&ICoreWebView2_13::get_Profile), 1},
      {"ICoreWebView2_14", slot_of(&ICoreWebView2_14::ClearServerCertificateErrorActions), 3},
      {"ICoreWebView2_15", slot_of(&ICoreWebView2_15::GetFavicon), 4},
      {"ICoreWebView2_16", slot_of(&ICoreWebView2_16::PrintToPdfStream), 3},
      {"ICoreWebView2_17", slot_of(&ICoreWebView2_17::PostSharedBufferToScript), 1},
      {"ICoreWebView2_18", slot_of(&ICoreWebView2_18::remove_LaunchingExternalUriScheme), 2},
      {"ICoreWebView2_19", slot_of(&ICoreWebView2_19::put_MemoryUsageTargetLevel), 2},
      {"ICoreWebView2_20", slot_of(&ICoreWebView2_20::get_FrameId), 1},
      {"ICoreWebView2_21", slot_of(&ICoreWebView2_21::ExecuteScriptWithResult), 1},
      {"ICoreWebView2_22", slot_of(&ICoreWebView2_22::RemoveWebResourceRequestedFilterWithRequestSourceKinds), 2},
  };
  // Starts after IUnknown's three slots and grows by each version's own methods.
  std::ptrdiff_t slots = 3;
  for (const Version& each : versions) {
    SCOPED_TRACE(each.name);
    slots += each.own_methods;
    // ICoreWebView2's 58 methods end at slot 60 (3 + 58 - 1), and ICoreWebView2_2's 7 more end at
    // slot 67. A gap or duplicate shifts every later version.
    EXPECT_EQ(each.last_slot + 1, slots);
  }
  // Only the identifiers of these versions are checked below; their slots were already covered by
  // the running total above.
  const Declared versions_asked_for[] = {
      HL_DECLARED(ICoreWebView2_2, L"9e8f0cf8-e670-4b5e-b2bc-73e061e3184c", get_Environment, 7),
      HL_DECLARED(ICoreWebView2_4, L"20d02d59-6df2-42dc-bd06-f98a694b1302", remove_DownloadStarting, 4),
      HL_DECLARED(ICoreWebView2_11, L"0be78e56-c193-4051-b943-23b460c08bdb", remove_ContextMenuRequested, 3),
      HL_DECLARED(ICoreWebView2_22, L"db75dfc7-a857-4632-a398-6969dde26c0a",
                  RemoveWebResourceRequestedFilterWithRequestSourceKinds, 2),
  };
  for (const Declared& each : versions_asked_for) {
    SCOPED_TRACE(each.name);
    GUID parsed{};
    // NOERROR means the documented text parsed as a GUID, which is then compared with the declared
    // one.
    ASSERT_EQ(CLSIDFromString(each.documented_iid, &parsed), NOERROR);
    EXPECT_TRUE(IsEqualGUID(parsed, each.iid));
  }

  // Calibrates the slot reading: IUnknown's Release must come out as slot 2, after QueryInterface
  // and AddRef. Otherwise every row's comparison would be wrong.
  ASSERT_EQ(slot_of(&IUnknown::Release), 2) << "the slot reading does not fit this compiler";
  for (const Declared& each : declared) {
    SCOPED_TRACE(each.name);
    GUID parsed{};
    ASSERT_EQ(CLSIDFromString(each.documented_iid, &parsed), NOERROR);
    EXPECT_TRUE(IsEqualGUID(parsed, each.iid));
    // Fails for an interface with a method left out, added or repeated, since its last method's
    // slot then moves.
    EXPECT_EQ(each.last_slot + 1, each.base_slots + each.method_count);
  }
}

}  // namespace
