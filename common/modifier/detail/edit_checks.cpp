/*
 * Builds the messages of the two refusals declared in the header and throws them. Both functions
 * leave by exception on every path, so the checks calling them need no code after the call.
 */
#include <common/modifier/detail/edit_checks.h>
#include <kernova/basic/exception.h>

namespace quarn::detail
{
    void throw_inactive_element( std::string_view operation,
                                 std::string_view element_name,
                                 index_t element )
    {
        // For triangle 7 the text reads "[operation] Triangle 7 is inactive".
        throw KernovaException(
          "[", operation, "] ", element_name, " ", element, " is inactive" );
    }

    void throw_local_index( std::string_view operation,
                            std::string_view local_name,
                            index_t local,
                            index_t nb_locals,
                            std::string_view element_name,
                            index_t element )
    {
        // The count in brackets gives the valid range: local edge 3 of triangle 7 reads "Local
        // edge 3 of triangle 7 does not exist (3)", so 0 to 2 are accepted.
        throw KernovaException( "[",
                                operation,
                                "] ",
                                local_name,
                                " ",
                                local,
                                " of ",
                                element_name,
                                " ",
                                element,
                                " does not exist (",
                                nb_locals,
                                ")" );
    }
} // namespace quarn::detail
