# Partner balances and the card from notes at month scale, on tables made from the registry.
vdz_add_bench(partner_cards_bench SOURCES partner_cards_bench.cpp LIBS vdz_calcule)
target_compile_definitions(partner_cards_bench PRIVATE VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry")
