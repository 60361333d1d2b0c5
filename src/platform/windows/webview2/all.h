#pragma once
// Every WebView2 interface the program declares.
#include "platform/windows/webview2/accelerator_key.h"
#include "platform/windows/webview2/common.h"
#include "platform/windows/webview2/controller.h"
#include "platform/windows/webview2/core_webview2.h"
#include "platform/windows/webview2/environment.h"
#include "platform/windows/webview2/handlers.h"
#include "platform/windows/webview2/navigation.h"
#include "platform/windows/webview2/new_window.h"
#include "platform/windows/webview2/permission.h"
#include "platform/windows/webview2/settings.h"
#include "platform/windows/webview2/web_message.h"
#include "platform/windows/webview2/web_resource.h"
