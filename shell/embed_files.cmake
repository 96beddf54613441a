# cmake -DOUTPUT=<file.inc> -DFILES=<a.png|b.png|...> -P embed_files.cmake
# Writes each file as `static const unsigned char kPng_<stem>[] = {...};`
# (stem: the file name without extension, '-' and '.' turned into '_').
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Generated from the files below; do not edit.\n")
foreach(file IN LISTS FILES)
  get_filename_component(stem ${file} NAME_WE)
  string(MAKE_C_IDENTIFIER ${stem} stem)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
  get_filename_component(name ${file} NAME)
  string(APPEND text "\n// ${name}\nstatic const unsigned char kPng_${stem}[] = {\n  ${bytes}\n};\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
