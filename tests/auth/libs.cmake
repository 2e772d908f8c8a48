target_link_libraries(test_auth PRIVATE gcrypt)
