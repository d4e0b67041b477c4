/*
 * Chains two mappings, A to B and B to C, into one from A to C. Both public functions go through
 * compose_models for components, which calls compose once per type found on both sides; mesh
 * elements and vertices go straight to compose, field by field. The outputs overloads let the same
 * loop read a generic or a bijective second mapping.
 */
#include <kernova/model/mapping.h>

namespace quarn::detail
{
    namespace
    {
        /// A reference or a view into the mapping.
        template< typename T >
        decltype( auto ) outputs( const GenericMapping< T >& mapping,
                                  const T& input )
        {
            return mapping.in2out( input );
        }

        // Wraps the single output in an array so that compose can loop over it as it does over a
        // generic mapping's outputs.
        template< typename T >
        std::array< T, 1 > outputs( const BijectiveMapping< T >& mapping,
                                    const T& input )
        {
            return { mapping.in2out( input ) };
        }

        // Follows each pair through every output of its B: a1 to b1 with b1 to c1 and c2 gives a1
        // both c1 and c2.
        template< typename T, typename Second >
        GenericMapping< T > compose( const GenericMapping< T >& a_to_b,
                                     const Second& b_to_c )
        {
            GenericMapping< T > result;
            for ( const auto& [a, bs] : a_to_b.in2out_map() )
            {
                for ( const auto& b : bs )
                {
                    // Tested first because a generic in2out throws std::out_of_range for an
                    // unknown input. An A whose B values are all skipped never becomes an input of
                    // the result.
                    if ( !b_to_c.has_mapping_input( b ) )
                    {
                        continue;
                    }
                    for ( const auto& c : outputs( b_to_c, b ) )
                    {
                        result.map( a, c );
                    }
                }
            }
            return result;
        }

        // Walks the types of a_to_b only, so a type present in b_to_c alone does not appear in the
        // result.
        template< typename Second >
        ModelGenericMapping compose_models( const ModelGenericMapping& a_to_b,
                                            const Second& b_to_c )
        {
            ModelGenericMapping result;
            for ( const auto& [type, mapping] : a_to_b )
            {
                if ( b_to_c.has_mapping_type( type ) )
                {
                    result.set_mapping(
                      type, compose( mapping, b_to_c.mapping( type ) ) );
                }
                else
                {
                    // Keeps the type with an empty mapping, so that mapping( type ) on the result
                    // does not throw.
                    result.set_mapping( type, {} );
                }
            }
            return result;
        }
    } // namespace

    ModelMappings merge_mappings( const ModelMappings& a_to_b,
                                  const ModelMappings& b_to_c )
    {
        ModelMappings result;
        result.component_mapping =
          compose_models( a_to_b.component_mapping, b_to_c.component_mapping );
        const auto& elements_ab = a_to_b.mesh_elements_mapping;
        const auto& elements_bc = b_to_c.mesh_elements_mapping;
        // The three fields have the same type and are filled by position, so a swapped line would
        // still compile; keep the order of the struct.
        result.mesh_elements_mapping = {
            compose( elements_ab.corners, elements_bc.corners ),
            compose( elements_ab.lines, elements_bc.lines ),
            compose( elements_ab.surfaces, elements_bc.surfaces )
        };
        const auto& vertices_ab = a_to_b.mesh_vertices_mapping;
        const auto& vertices_bc = b_to_c.mesh_vertices_mapping;
        result.mesh_vertices_mapping = {
            compose( vertices_ab.corners, vertices_bc.corners ),
            compose( vertices_ab.lines, vertices_bc.lines ),
            compose( vertices_ab.surfaces, vertices_bc.surfaces )
        };
        return result;
    }

    ModelGenericMapping merge_mappings( const ModelGenericMapping& a_to_b,
                                        const ModelCopyMapping& b_to_c )
    {
        return compose_models( a_to_b, b_to_c );
    }
} // namespace quarn::detail
