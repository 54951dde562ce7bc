# The products the shared shell tests run over: their processor libraries. The rows themselves
# are in ProductTable.cpp.
set(QM_SHELL_TEST_PRODUCT_LIBRARIES qm11_processor qm33_processor)
set(QM_SHELL_TEST_PRODUCT_SOURCES "${CMAKE_CURRENT_LIST_DIR}/ProductTable.cpp")
# Plug-in targets whose bundles the host-level tests load.
set(QM_SHELL_TEST_PRODUCT_PLUGINS QM11_VST3 QM33_VST3)
