/*
 * Formats the edge count into the message and throws, so control never returns to the calling
 * walk.
 */
#include <kernova/basic/exception.h>
#include <simplex/line/line_part_exception.h>
#include <string>

namespace quarn
{
    void construct_line_part_vertex_exception( index_t nb_edges )
    {
        throw KernovaException{
            "[Repair::line_part] At least 2 edges around vertex (",
            std::to_string( nb_edges ),
            ")"
        };
    }
} // namespace quarn
