# Writes the embedded default program as tables that build its tree without
# parsing text (core/DefaultProgram.cpp includes the output):
#   cmake -DINPUT=default.xml -DOUTPUT=DefaultProgramTable.inc -P DefaultProgramTable.cmake
# It takes only what the framework's writer makes of a tree: an optional
# declaration, elements with double-quoted attributes, whitespace between
# them. Anything else stops the build, and the tests compare the tables'
# tree with the framework's parse of the same text.

file(READ "${INPUT}" text)

string(REGEX REPLACE "^[ \t\r\n]*<\\?xml[^?]*\\?>" "" text "${text}")
if(text MATCHES "[;\\\\&'\\[\\]]")
    message(FATAL_ERROR "${INPUT}: characters the program tables do not take")
endif()

string(REGEX MATCHALL "<[^<>]*>" tags "${text}")
string(REGEX REPLACE "<[^<>]*>" "" between "${text}")
if(NOT between MATCHES "^[ \t\r\n]*$")
    message(FATAL_ERROR "${INPUT}: text between elements")
endif()

set(names "")
set(values "")
set(node_rows "")
set(attribute_rows "")
set(open "")
set(node_count 0)
set(attribute_count 0)

function(text_index list_name text out)
    list(FIND ${list_name} "${text}" index)
    if(index EQUAL -1)
        list(LENGTH ${list_name} index)
        list(APPEND ${list_name} "${text}")
        set(${list_name} "${${list_name}}" PARENT_SCOPE)
    endif()
    set(${out} ${index} PARENT_SCOPE)
endfunction()

foreach(tag IN LISTS tags)
    if(tag MATCHES "^</([A-Za-z0-9_:.-]+)[ \t\r\n]*>$")
        list(POP_BACK open closed_name closed_node)
        if(NOT closed_name STREQUAL CMAKE_MATCH_1)
            message(FATAL_ERROR "${INPUT}: </${CMAKE_MATCH_1}> closes <${closed_name}>")
        endif()
        continue()
    endif()
    if(NOT tag MATCHES "^<([A-Za-z0-9_:.-]+)(([ \t\r\n]+[A-Za-z0-9_:.-]+=\"[^\"]*\")*)[ \t\r\n]*(/?)>$")
        message(FATAL_ERROR "${INPUT}: a tag the program tables do not take: ${tag}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(attribute_text "${CMAKE_MATCH_2}")
    set(self_closing "${CMAKE_MATCH_4}")

    set(parent -1)
    list(LENGTH open depth)
    if(depth GREATER 0)
        math(EXPR top "${depth} - 2")
        list(GET open ${top} parent)
    elseif(node_count GREATER 0)
        message(FATAL_ERROR "${INPUT}: more than one root element")
    endif()

    text_index(names "${name}" type)
    set(first_attribute ${attribute_count})
    string(REGEX MATCHALL "[A-Za-z0-9_:.-]+=\"[^\"]*\"" attributes "${attribute_text}")
    foreach(attribute IN LISTS attributes)
        string(REGEX MATCH "^([^=]+)=\"(.*)\"$" _ "${attribute}")
        text_index(names "${CMAKE_MATCH_1}" attribute_name)
        text_index(values "${CMAKE_MATCH_2}" attribute_value)
        string(APPEND attribute_rows "    { ${attribute_name}, ${attribute_value} },\n")
        math(EXPR attribute_count "${attribute_count} + 1")
    endforeach()
    math(EXPR attributes_of_node "${attribute_count} - ${first_attribute}")
    string(APPEND node_rows "    { ${type}, ${parent}, ${first_attribute}, ${attributes_of_node} },\n")

    if(NOT self_closing)
        list(APPEND open ${node_count} "${name}")
    endif()
    math(EXPR node_count "${node_count} + 1")
endforeach()

list(LENGTH open still_open)
if(NOT still_open EQUAL 0 OR node_count EQUAL 0)
    message(FATAL_ERROR "${INPUT}: elements left open")
endif()

set(name_rows "")
foreach(name IN LISTS names)
    string(APPEND name_rows "    \"${name}\",\n")
endforeach()
set(value_rows "")
foreach(value IN LISTS values)
    string(APPEND value_rows "    \"${value}\",\n")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Written by cmake/DefaultProgramTable.cmake from the embedded default program.
namespace DefaultProgramTable
{
// Element types and attribute names.
constexpr const char* names[] {
${name_rows}};

// Attribute values, each text once.
constexpr const char* values[] {
${value_rows}};

// In document order: type, parent (-1 for the root), first attribute, attribute count.
constexpr int nodes[][4] {
${node_rows}};

// Name, value.
constexpr int attributes[][2] {
${attribute_rows}};
} // namespace DefaultProgramTable
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
