#pragma once

#include <absl/types/span.h>
#include <algorithm>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>

// The object and element of one macro record of a background solid element:
// a component vertex, edge or facet that the element carries.
namespace quarn::detail
{
    inline const uuid& macro_record_object( const MeshVertex& record )
    {
        return record.component_id;
    }

    inline index_t macro_record_element( const MeshVertex& record )
    {
        return record.vertex;
    }

    template < typename Record >
    const uuid& macro_record_object( const Record& record )
    {
        return record.mesh_id;
    }

    template < typename Record >
    index_t macro_record_element( const Record& record )
    {
        return record.element_id;
    }

    /// Linear search: the lists are those of a few inserted objects.
    inline bool holds_identifier( absl::Span< const uuid > identifiers,
                                  const uuid& id )
    {
        return std::find( identifiers.begin(), identifiers.end(), id ) !=
               identifiers.end();
    }
} // namespace quarn::detail
