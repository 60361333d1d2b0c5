# Called by harrowlight_embed_icons: writes the table of icon renderings, one
# byte array per size, included by src/resources/icons.cpp.
string(REPLACE "|" ";" sizes "${SIZES}")
set(c "// Generated from the icon renderings; do not edit.\n")
set(table "")
foreach(size IN LISTS sizes)
  file(READ "${DIR}/harrowlight-${size}.png" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 24 bytes keep the file readable in a diff.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
  string(APPEND c "alignas(8) constexpr unsigned char icon_${size}[] = {\n  ${bytes}\n};\n")
  string(APPEND table "    {${size}, icon_${size}, sizeof icon_${size}},\n")
endforeach()
string(REPLACE ";" ", " size_list "${sizes}")
string(APPEND c "constexpr IconRendering icon_renderings[] = {\n${table}};\nconstexpr int icon_sizes[] = {${size_list}};\n")
file(WRITE "${SOURCE}.tmp" "${c}")
file(COPY_FILE "${SOURCE}.tmp" "${SOURCE}" ONLY_IF_DIFFERENT)
