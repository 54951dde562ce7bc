# Writes a bundle's Contents/Resources/moduleinfo.json (run with cmake -P after each build), from
# the facts qm_add_compressor_plugin also gives the framework's factory. As -D: OUTPUT, NAME,
# VENDOR, VERSION, SDK_VERSION, CODES (manufacturer and plug-in code as 16 hex digits),
# SUB_CATEGORIES ("Fx|Dynamics", as the factory reports them) and CLASS_FLAGS.
foreach(required OUTPUT NAME VENDOR VERSION SDK_VERSION CODES SUB_CATEGORIES CLASS_FLAGS)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "WriteModuleInfo: ${required} is missing")
    endif()
endforeach()

# The framework's class ids end in the two codes; both classes are registered with the same
# flags and categories, and as many instances as a host likes.
set(component_cid "ABCDEF019182FAEB${CODES}")
set(controller_cid "ABCDEF011234ABCD${CODES}")
set(many_instances 2147483647)
string(REPLACE "|" "\", \"" sub_categories_json "\"${SUB_CATEGORIES}\"")

set(classes "")
foreach(class IN ITEMS "${component_cid}|Audio Module Class" "${controller_cid}|Component Controller Class")
    string(REPLACE "|" ";" class "${class}")
    list(GET class 0 cid)
    list(GET class 1 category)
    if(classes)
        string(APPEND classes ",\n")
    endif()
    string(APPEND classes "    {
      \"CID\": \"${cid}\",
      \"Category\": \"${category}\",
      \"Name\": \"${NAME}\",
      \"Vendor\": \"${VENDOR}\",
      \"Version\": \"${VERSION}\",
      \"SDKVersion\": \"${SDK_VERSION}\",
      \"Sub Categories\": [${sub_categories_json}],
      \"Class Flags\": ${CLASS_FLAGS},
      \"Cardinality\": ${many_instances},
      \"Snapshots\": []
    }")
endforeach()

file(WRITE "${OUTPUT}" "{
  \"Name\": \"${NAME}\",
  \"Version\": \"${VERSION}\",
  \"Factory Info\": {
    \"Vendor\": \"${VENDOR}\",
    \"URL\": \"\",
    \"E-Mail\": \"\",
    \"Flags\": { \"Unicode\": true, \"Classes Discardable\": false, \"Component Non Discardable\": false }
  },
  \"Compatibility\": [],
  \"Classes\": [
${classes}
  ]
}
")
