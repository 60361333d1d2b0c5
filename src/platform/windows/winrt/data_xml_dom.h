#pragma once
// Windows.Data.Xml.Dom, the part of it that loads a toast's XML: the runtime
// class XmlDocument, activated without arguments, and its interfaces
// IXmlDocumentIO (which loads the text) and IXmlDocument (which the toast
// factory takes).
#include <inspectable.h>
#include <windows.h>
#include <winstring.h>

namespace hl::platform::windows_backend::winrt {

inline constexpr const wchar_t* kXmlDocumentClass = L"Windows.Data.Xml.Dom.XmlDocument";

// Windows.Data.Xml.Dom.IXmlDocument, {F7F3A506-1E87-42D6-BCFB-B8C809FA5494}.
// Only handed on to IToastNotificationFactory; none of its own methods is
// called, so none is declared.
inline constexpr GUID IID_IXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
struct IXmlDocument : IInspectable {};

// Windows.Data.Xml.Dom.IXmlDocumentIO, {6CD0E74E-EE65-4489-9EBF-CA43E87BA637}.
inline constexpr GUID IID_IXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
  // (HSTRING xml, XmlLoadSettings* loadSettings)
  virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* load_settings) = 0;
  // (IStorageFile* file, IAsyncAction** asyncInfo)
  virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable* file, IInspectable** async_info) = 0;
};

}  // namespace hl::platform::windows_backend::winrt
