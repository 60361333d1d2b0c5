# Page bridge: portable core only, with a fake host and fake command bodies.
harrowlight_unit_test(unit_bridge
  bridge_access_test.cpp
  bridge_args_test.cpp
  bridge_dispatcher_test.cpp
  bridge_events_test.cpp
  bridge_scripts_test.cpp
  bridge_transport_test.cpp
  bridge_z85_test.cpp)
target_compile_definitions(unit_bridge PRIVATE
  HARROWLIGHT_PAGE_TEST_JS="${CMAKE_CURRENT_SOURCE_DIR}/bridge_page_test.js"
  HARROWLIGHT_TOP_FRAME_TEST_JS="${CMAKE_CURRENT_SOURCE_DIR}/top_frame_test.js"
  HL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
  # The WebView2 backend's own channel adapter: the key holder in the page's world.
  HL_WEBVIEW2_CHANNEL_JS="${PROJECT_SOURCE_DIR}/src/platform/windows/js/webview2_channel.js")
