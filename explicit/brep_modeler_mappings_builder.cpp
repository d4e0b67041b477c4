/*
 * Traces inserted point sets, curves and surfaces to what they became in the converted model. The
 * background solid carries records saying which object element or vertex lies on each of its
 * vertices, edges and facets, and the conversion supplies maps from those solid elements to model
 * elements. Joining the two gives the result: element and component mappings come first, from the
 * listed elements, then vertex mappings by way of the model's unique vertices. The passes share
 * one result member, which is reset at the start of a build and moved out at its end.
 */
#include <absl/container/fixed_array.h>
#include <background/solid/background_solid.h>
#include <explicit/brep_modeler_mappings_builder.h>
#include <explicit/detail/macro_records.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <string_view>

namespace
{
    using Identifiers = absl::FixedArray< quarn::uuid, 16 >;
} // namespace

namespace quarn
{
    // Holds the identifier lists that decide which records count, and the result that the private
    // passes fill in turn.
    class BRepModelerMappingsBuilder::Impl
    {
    public:
        // The spans are copied into arrays whose size is fixed here, so the caller's lists may go
        // away afterwards. The model is kept by reference.
        Impl( const BRep& model,
              absl::Span< const uuid > point_sets,
              absl::Span< const uuid > curves,
              absl::Span< const uuid > surfaces )
          : model_( model )
          , point_sets_( point_sets.begin(), point_sets.end() )
          , curves_( curves.begin(), curves.end() )
          , surfaces_( surfaces.begin(), surfaces.end() )
        {
        }

        ModelMappings build( const internal::BackgroundSolid& solid,
                             const SolidElementsIndices& indices,
                             const GenericMapping< index_t, index_t >& vertices,
                             const IndexToModelMeshElementsMapping& elements )
        {
            // Runs before any lookup, because the passes below use the listed indices directly on
            // the solid. A throw here leaves result_ untouched.
            check_indices( solid, indices );
            // The previous build moved result_ out, or left it half filled if it threw, so each
            // build starts from an empty one.
            result_ = ModelMappings{};
            auto& element_mappings = result_.mesh_elements_mapping;
            // The three calls differ in the records read, the objects accepted and the mapping
            // filled. The explicit const auto& return type makes each lambda hand back the solid's
            // own records instead of a copy.
            map_elements(
              indices.vertices,
              [&solid]( index_t vertex ) -> const auto& {
                  return solid.component_vertices( vertex );
              },
              point_sets_, elements.corners, element_mappings.corners,
              Corner< 3 >::component_type_static() );
            map_elements(
              indices.edges,
              [&solid]( index_t edge ) -> const auto& {
                  return solid.component_edges( edge );
              },
              curves_, elements.lines, element_mappings.lines,
              Line< 3 >::component_type_static() );
            map_elements(
              indices.facets,
              [&solid]( index_t facet ) -> const auto& {
                  return solid.component_facets( facet );
              },
              surfaces_, elements.surfaces, element_mappings.surfaces,
              Surface< 3 >::component_type_static() );
            map_corner_vertices( solid, indices.vertices, vertices );
            map_other_vertices( solid, vertices );
            // A member is not moved implicitly on return, so without std::move the whole result
            // would be copied.
            return std::move( result_ );
        }

    private:
        // Valid indices run from 0 to nb - 1: with 10 edges, 9 passes and 10 throws. The message
        // gives the index, the count and the kind of element.
        static void check_indices( const internal::BackgroundSolid& solid,
                                   const SolidElementsIndices& indices )
        {
            const auto check = []( absl::Span< const index_t > listed,
                                   index_t nb, std::string_view elements )
            {
                for ( const auto element : listed )
                {
                    if ( element >= nb )
                    {
                        throw KernovaException(
                          "[BRepModelerMappingsBuilder] Listed index ",
                          element, " is past the solid's ", nb, " ",
                          elements );
                    }
                }
            };
            check( indices.vertices, solid.nb_vertices(), "vertices" );
            check( indices.edges, solid.edges().nb_edges(), "edges" );
            check( indices.facets, solid.facets().nb_facets(), "facets" );
        }

        /// Maps each record {object, element} of a listed solid element
        /// whose object is in `objects` to the model mesh elements the solid
        /// element became, noting each object's components.
        template < typename RecordsOf >
        void map_elements( absl::Span< const index_t > listed,
                           const RecordsOf& records_of,
                           const Identifiers& objects,
                           const GenericMapping< index_t, MeshElement >& parts,
                           GenericMapping< MeshElement >& mapping,
                           const ComponentType& type )
        {
            // Gathered apart from the element mapping and handed to the result in one go after the
            // loop, as the entry of this component type.
            GenericMapping< uuid > components;
            for ( const auto element : listed )
            {
                for ( const auto& record : records_of( element ) )
                {
                    const auto& object = detail::macro_record_object( record );
                    // This test comes before the lookup in parts, so a listed element that carries
                    // only records of other objects needs no entry there and does not throw.
                    if ( !detail::holds_identifier( objects, object ) )
                    {
                        continue;
                    }
                    const MeshElement input{ object,
                                             detail::macro_record_element( record ) };
                    // One solid element may have become several model elements. A facet with two
                    // outputs maps the same input twice, once to each.
                    for ( const auto& output : parts.in2out( element ) )
                    {
                        mapping.map( input, output );
                        // The same pair comes up again whenever an object has several elements in
                        // one component.
                        components.map( object, output.mesh_id );
                    }
                }
            }
            // The entry depends on the list, not on what was found: a filled list whose records
            // all belong to other objects still leaves an empty entry for this type.
            if ( !listed.empty() )
            {
                result_.component_mapping.set_mapping(
                  type, std::move( components ) );
            }
        }

        /// Maps the record to every component mesh vertex of that type tied
        /// to the unique vertex.
        void map_vertex( const MeshVertex& record,
                         index_t unique_vertex,
                         const ComponentType& type,
                         GenericMapping< MeshVertex >& mapping ) const
        {
            for ( const auto& vertex :
                  model_.component_mesh_vertices( unique_vertex ) )
            {
                // A unique vertex can gather mesh vertices of several component types. Without
                // this filter a curve vertex lying on a corner would also be mapped to the
                // corner's vertex.
                if ( vertex.component_id.type() == type )
                {
                    mapping.map( record, vertex.mesh_vertex() );
                }
            }
        }

        // Visits the listed vertices only, so a point set vertex elsewhere in the solid stays
        // unmapped. The identifier test precedes the lookup in vertices, which means a missing
        // entry throws only where one of the builder's point sets is involved.
        void map_corner_vertices(
          const internal::BackgroundSolid& solid,
          absl::Span< const index_t > listed,
          const GenericMapping< index_t, index_t >& vertices )
        {
            const auto type = Corner< 3 >::component_type_static();
            for ( const auto vertex : listed )
            {
                for ( const auto& record : solid.component_vertices( vertex ) )
                {
                    if ( detail::holds_identifier( point_sets_, record.component_id ) )
                    {
                        map_vertex( record, vertices.in2out( vertex ).front(),
                                    type,
                                    result_.mesh_vertices_mapping.corners );
                    }
                }
            }
        }

        /// Curve and surface vertices on every mapped solid vertex; point
        /// set vertices were mapped on the corners.
        void map_other_vertices(
          const internal::BackgroundSolid& solid,
          const GenericMapping< index_t, index_t >& vertices )
        {
            const auto line = Line< 3 >::component_type_static();
            const auto surface = Surface< 3 >::component_type_static();
            auto& mapping = result_.mesh_vertices_mapping;
            // Walks the whole solid instead of a list, since the ends and inner vertices of curves
            // and surfaces need not be among the listed vertices.
            for ( index_t vertex = 0; vertex < solid.nb_vertices(); vertex++ )
            {
                const auto& records = solid.component_vertices( vertex );
                // A solid vertex that did not reach the model is skipped quietly here, whereas a
                // listed vertex carrying a point set vertex raises an error in the corner pass.
                if ( records.empty() || !vertices.has_mapping_input( vertex ) )
                {
                    continue;
                }
                const auto unique_vertex = vertices.in2out( vertex ).front();
                for ( const auto& record : records )
                {
                    if ( detail::holds_identifier( point_sets_, record.component_id ) )
                    {
                        continue;
                    }
                    // A record that matches neither list belongs to another object and falls
                    // through unmapped.
                    if ( detail::holds_identifier( curves_, record.component_id ) )
                    {
                        map_vertex( record, unique_vertex, line, mapping.lines );
                    }
                    else if ( detail::holds_identifier( surfaces_, record.component_id ) )
                    {
                        map_vertex(
                          record, unique_vertex, surface, mapping.surfaces );
                    }
                }
            }
        }

    private:
        const BRep& model_;
        Identifiers point_sets_;
        Identifiers curves_;
        Identifiers surfaces_;
        ModelMappings result_;
    };

    BRepModelerMappingsBuilder::BRepModelerMappingsBuilder(
      const BRep& model,
      absl::Span< const uuid > point_sets,
      absl::Span< const uuid > curves,
      absl::Span< const uuid > surfaces )
      : impl_{ std::make_unique< Impl >( model, point_sets, curves, surfaces ) }
    {
    }

    // Defined here, where Impl is complete, because destroying the unique_ptr needs the full type.
    BRepModelerMappingsBuilder::~BRepModelerMappingsBuilder() = default;

    ModelMappings BRepModelerMappingsBuilder::build_mappings_from_background(
      const internal::BackgroundSolid& solid,
      const SolidElementsIndices& indices,
      const GenericMapping< index_t, index_t >& vertices,
      const IndexToModelMeshElementsMapping& elements )
    {
        return impl_->build( solid, indices, vertices, elements );
    }
} // namespace quarn
