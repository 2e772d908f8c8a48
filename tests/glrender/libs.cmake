# The fog and frame tests build worlds from text.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
# The model skin tests draw test animated models.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/model/testanim.cpp)
# The model batch tests draw recording test models.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/model/testformats.cpp)
