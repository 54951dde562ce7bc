# Writes a bundle's Contents/Resources/moduleinfo.json (run with cmake -P after each build).
# NAME, VERSION, OUTPUT and CODES (manufacturer and plug-in code as 16 hex digits) come in as -D.
set(component_cid "ABCDEF019182FAEB${CODES}")
set(controller_cid "ABCDEF011234ABCD${CODES}")
file(WRITE "${OUTPUT}" "{
  \"Name\": \"${NAME}\",
  \"Version\": \"${VERSION}\",
  \"Factory Info\": {
    \"Vendor\": \"Quillmere\",
    \"URL\": \"\",
    \"E-Mail\": \"\",
    \"Flags\": { \"Unicode\": true, \"Classes Discardable\": false, \"Component Non Discardable\": false }
  },
  \"Compatibility\": [],
  \"Classes\": [
    {
      \"CID\": \"${component_cid}\",
      \"Category\": \"Audio Module Class\",
      \"Name\": \"${NAME}\",
      \"Vendor\": \"Quillmere\",
      \"Version\": \"${VERSION}\",
      \"SDKVersion\": \"VST 3.8.0\",
      \"Sub Categories\": [\"Fx\", \"Dynamics\"],
      \"Class Flags\": 1,
      \"Cardinality\": 2147483647,
      \"Snapshots\": []
    },
    {
      \"CID\": \"${controller_cid}\",
      \"Category\": \"Component Controller Class\",
      \"Name\": \"${NAME}\",
      \"Vendor\": \"Quillmere\",
      \"Version\": \"${VERSION}\",
      \"SDKVersion\": \"VST 3.8.0\",
      \"Sub Categories\": [],
      \"Class Flags\": 0,
      \"Cardinality\": 2147483647,
      \"Snapshots\": []
    }
  ]
}
")
