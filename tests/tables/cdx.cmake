vdz_add_test(cdx_tests
  SOURCES cdx_fixture_test.cpp cdx_tree_test.cpp cdx_interop_test.cpp cdx_damage_test.cpp cdx_share_test.cpp
  LIBS vdz_tables)
