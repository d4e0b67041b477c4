/*
 * Backs the editing of flat element arrays. One function turns deletion flags into an old-to-new
 * index map, and the check functions test flags, vertex lists and permutations so that later steps
 * can index with them directly. A failed check throws KernovaException with the caller's location
 * in brackets, and a passed one returns without changing anything.
 */
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/detail/distinct_vertices.h>
#include <kernova/mesh/core/detail/mesh_storage.h>

namespace quarn::detail
{
    // Kept elements are numbered in their old order, which gives the same positions as compact
    // does for the same flags. Flags {false, true, false} give {0, NO_ID, 1}.
    std::vector< index_t > old2new_from_deletion(
      const std::vector< bool >& to_delete )
    {
        std::vector< index_t > old2new( to_delete.size() );
        index_t count{ 0 };
        for ( std::size_t i = 0; i < to_delete.size(); ++i )
        {
            // The conditional evaluates one branch only, so count advances for kept elements and
            // leaves no gap for removed ones.
            old2new[i] = to_delete[i] ? NO_ID : count++;
        }
        return old2new;
    }

    void check_deletion_flags( const std::vector< bool >& to_delete,
                               index_t nb_elements,
                               std::string_view where )
    {
        // compact reads one flag per value without a bounds test, so a shorter flag list would be
        // read past its end.
        if ( to_delete.size() != nb_elements )
        {
            throw KernovaException( "[",
                                    where,
                                    "] Expected ",
                                    nb_elements,
                                    " deletion flags, got ",
                                    to_delete.size() );
        }
    }

    void check_distinct_vertices( absl::Span< const index_t > vertices,
                                  std::string_view where )
    {
        // Three distinct vertices need just three comparisons. A triangle with a repeat falls
        // through to the loop, which finds the vertex to name in the message.
        if ( vertices.size() == 3 )
        {
            const auto a = vertices[0];
            const auto b = vertices[1];
            if ( a != b && a != vertices[2] && b != vertices[2] )
            {
                return;
            }
        }
        for ( std::size_t v = 0; v < vertices.size(); ++v )
        {
            // Each vertex is searched for among the later ones only. For {4, 7, 4} the first step
            // finds the second 4 and reports it, and an empty or one-vertex list passes.
            if ( std::find( vertices.begin() + v + 1,
                            vertices.end(),
                            vertices[v] ) != vertices.end() )
            {
                throw KernovaException(
                  "[", where, "] Vertex ", vertices[v], " is repeated" );
            }
        }
    }

    void throw_missing_element( index_t element,
                                index_t nb_elements,
                                std::string_view element_name,
                                std::string_view plural_name,
                                std::string_view owner,
                                std::string_view where )
    {
        // owner and where are written back to back, so a separator such as "::" must come from the
        // caller.
        throw KernovaException( "[",
                                owner,
                                where,
                                "] ",
                                element_name,
                                " ",
                                element,
                                " does not exist (",
                                nb_elements,
                                " ",
                                plural_name,
                                ")" );
    }

    void check_permutation( absl::Span< const index_t > old2new,
                            index_t nb_elements,
                            std::string_view where )
    {
        if ( old2new.size() != nb_elements )
        {
            throw KernovaException( "[",
                                    where,
                                    "] Expected a permutation of ",
                                    nb_elements,
                                    " elements, got ",
                                    old2new.size(),
                                    " entries" );
        }
        // With the size already equal to nb_elements, targets that are in range and never repeat
        // must cover every index once.
        std::vector< bool > seen( nb_elements, false );
        for ( const auto target : old2new )
        {
            // The range test comes first because seen[target] would otherwise read out of bounds.
            // With three elements, {0, 2, 2} fails on its last entry.
            if ( target >= nb_elements || seen[target] )
            {
                throw KernovaException(
                  "[", where, "] The given indices are not a permutation" );
            }
            seen[target] = true;
        }
    }

    bool has_flag( const std::vector< bool >& flags )
    {
        return std::find( flags.begin(), flags.end(), true ) != flags.end();
    }
} // namespace quarn::detail
