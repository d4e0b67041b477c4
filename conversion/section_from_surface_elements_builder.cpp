/*
 * Turns a two-dimensional surface mesh into a Section whose lines are the mesh's border and the
 * listed edges, and reports what the input elements became. The constructor checks the indices and
 * records the corners and listed edges in the base class; the build then cuts the mesh along the
 * listed edges and runs the base's steps in a fixed order: wireframe, corners, lines, surfaces. If
 * building the surfaces splits edges, the same splits are replayed on a triangulated copy of the
 * mesh so that the mappings follow them. The vertex mapping comes last, composed from the
 * renumberings that the section's cleanup returns.
 */
#include <absl/container/flat_hash_set.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <conversion/detail/element_indices.h>
#include <conversion/detail/element_mapping_upkeep.h>
#include <conversion/section_from_surface_elements_builder.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/convert_surface_mesh.h>
#include <kernova/model/helpers/split_along_borders.h>
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>
#include <utility>

namespace quarn::detail
{
    namespace
    {
        // Runs inside the constructor's initializer list, so a bad index throws before the base
        // class is constructed. It returns the mesh it was given so that it can wrap the base's
        // argument.
        const SurfaceMesh< 2 >& checked_mesh(
          SurfaceMesh< 2 >& mesh,
          absl::Span< const index_t > corner_vertices,
          absl::Span< const index_t > line_edges )
        {
            // The edge count checked below is read from the edges index, which has to be enabled
            // first.
            mesh.enable_edges();
            constexpr std::string_view where{
                "SectionFromSurfaceElementsBuilder"
            };
            check_element_indices( where,
                                   "Corner vertex",
                                   corner_vertices,
                                   mesh.nb_vertices(),
                                   "vertices" );
            check_element_indices( where,
                                   "Line edge",
                                   line_edges,
                                   mesh.edges().nb_edges(),
                                   "edges" );
            return mesh;
        }

        /// The polygon edge joining the two vertices, in either direction.
        std::optional< PolygonEdge > polygon_edge_between(
          const SurfaceMesh< 2 >& mesh, const std::array< index_t, 2 >& ends )
        {
            // A border edge has a polygon on one side only, so it may be found in just one of the
            // two directions.
            if ( auto edge = mesh.polygon_edge_from_vertices( ends[0], ends[1] ) )
            {
                return edge;
            }
            return mesh.polygon_edge_from_vertices( ends[1], ends[0] );
        }
    } // namespace

    class SectionFromSurfaceElementsBuilder::Impl
    {
        using Base = SectionFromSurfaceElementsBuilder;

    public:
        Impl( Section& section, SurfaceMesh< 2 >& mesh )
          : section_( section ), builder_( section ), mesh_( mesh )
        {
        }

        // Can run once: it moves the mappings out of the base and leaves the mesh cut along the
        // listed edges.
        SectionElementsMappings build( Base& base )
        {
            // Collected before the adjacencies are unset. Afterwards both sides of every listed
            // interior edge would count as border too, and the edge would be returned twice.
            const auto border = border_edges();
            // At this point the base holds only the listed edges; the border edges, which have no
            // neighbour to unset, are added after.
            remove_surface_adjacency_on_surface_edges( base.line_edges() );
            base.add_line_edges( border );
            base.build_wireframe_step();
            base.build_corners_step();
            base.build_lines_step();
            base.update_corner_line_mappings();
            // There is a single input mesh, so vertex v is its own unique vertex and polygon p its
            // own origin; both tables passed to build_surfaces are identities.
            absl::flat_hash_map< index_t, index_t > identity;
            identity.reserve( mesh_.nb_vertices() );
            for ( index_t v = 0; v < mesh_.nb_vertices(); v++ )
            {
                identity.emplace( v, v );
            }
            std::vector< index_t > origins( mesh_.nb_polygons() );
            for ( index_t p = 0; p < origins.size(); p++ )
            {
                origins[p] = p;
            }
            SectionGeometricModifier modifier{ section_, builder_ };
            const auto splits =
              base.build_surfaces( mesh_, identity, origins, modifier );
            SectionElementsMappings result;
            result.mesh_elements = std::move( base.modifiable_mappings() );
            // Without splits, deleting the isolated vertices is the only renumbering, hence the
            // empty second table.
            if ( splits.empty() )
            {
                const auto old2new = builder_.delete_isolated_vertices();
                result.vertices = vertices_through( old2new, {} );
                return result;
            }
            // Has to precede the deletion of isolated vertices: a split names its ends by unique
            // vertex, and the copy is searched with those same numbers, which hold only until that
            // deletion renumbers them.
            mirror_splits( splits, result.mesh_elements );
            const auto isolated = builder_.delete_isolated_vertices();
            const auto clean = modifier.clean();
            // Cleaning renumbers line edges and surface polygons, so the images recorded so far
            // are carried over to the new numbers.
            update_element_mapping_after_clean(
              result.mesh_elements.lines, clean.elements.lines );
            update_element_mapping_after_clean(
              result.mesh_elements.surfaces, clean.elements.surfaces );
            SplitAlongSurfaceMeshBorders< Section >{ section_, builder_ }
              .split_all_surfaces();
            // The tables are applied in the order in which the renumberings took place: isolated
            // vertices first, then the clean.
            result.vertices =
              vertices_through( isolated, clean.vertices.unique_vertices );
            return result;
        }

    private:
        // A border polygon edge belongs to one polygon, so walking the polygons yields each border
        // edge once. A sheet of 2 by 2 cells gives 8 edges.
        std::vector< index_t > border_edges() const
        {
            std::vector< index_t > edges;
            for ( index_t p = 0; p < mesh_.nb_polygons(); p++ )
            {
                for ( const auto& edge : mesh_.polygon_edges_on_border( p ) )
                {
                    const auto found = mesh_.edges().edge_from_vertices(
                      mesh_.polygon_edge_vertices( edge ) );
                    if ( !found )
                    {
                        throw KernovaException(
                          "[remove_surface_adjacency_on_surface_edges] Should "
                          "have found an edge from surface polygon edge "
                          "vertices." );
                    }
                    edges.push_back( *found );
                }
            }
            return edges;
        }

        // Works on the caller's mesh. A border edge, or an edge listed a second time, has no
        // adjacency left and is passed over.
        void remove_surface_adjacency_on_surface_edges(
          const std::vector< index_t >& line_edges )
        {
            auto builder = SurfaceMeshBuilder< 2 >::create( mesh_ );
            for ( const auto edge : line_edges )
            {
                const auto found =
                  polygon_edge_between( mesh_, mesh_.edges().edge_vertices( edge ) );
                // An edge can be in the edges index without any polygon using it; it passes the
                // range check of the constructor and is refused here, before the build adds
                // anything to the section.
                if ( !found )
                {
                    throw KernovaException(
                      "[remove_surface_adjacency_on_surface_edges] Should have "
                      "found an edge from surface edge vertices." );
                }
                // The neighbour is looked up before either side is unset, because it is reached
                // through the adjacency being removed.
                if ( const auto adjacent = mesh_.polygon_adjacent_edge( *found ) )
                {
                    builder->unset_polygon_adjacent( *found );
                    builder->unset_polygon_adjacent( *adjacent );
                }
            }
        }

        /// Splits the copy's edges like the section's lines were split, so
        /// that the copy's vertices keep the numbering of the unique
        /// vertices and its edges name the input edge of each split.
        void mirror_splits(
          const std::vector< Base::LineEdgeSplitInfo >& splits,
          IndexToModelMeshElementsMapping& mappings ) const
        {
            // value() throws if the mesh cannot be converted to triangles. This is reached only
            // when there are splits to replay.
            auto copy = std::move(
              convert_surface_mesh_into_triangulated_surface( mesh_ ).value() );
            auto builder = TriangulatedSurfaceBuilder< 2 >::create( *copy );
            TriangulatedSurfaceModifier< 2 > modifier{ *copy, *builder };
            // Holds each split edge in both directions, so an edge reported again, with its ends
            // in either order, is split once.
            absl::flat_hash_set< std::pair< index_t, index_t > > handled;
            for ( const auto& split : splits )
            {
                const auto& ends = split.edge_unique_vertices;
                if ( handled.contains( { ends[0], ends[1] } ) )
                {
                    continue;
                }
                const auto polygon_edge =
                  polygon_edge_between( *copy, ends ).value();
                // Both lookups come before the split, since afterwards the two ends are joined
                // through the new point and no longer by an edge.
                const auto edge = copy->edges().edge_from_vertices( ends ).value();
                modifier.split_edge( polygon_edge, split.point );
                handled.emplace( ends[0], ends[1] );
                handled.emplace( ends[1], ends[0] );
                record_model_edge_split(
                  section_, mappings, split.split_info, edge );
            }
            modifier.clean();
        }

        // Composes two old-to-new tables; an empty second table means there was no second
        // renumbering. A vertex that either table drops or does not reach gets no entry: in a mesh
        // of 17 vertices where vertex 16 is isolated, first[16] is NO_ID and 16 stays unmapped.
        GenericMapping< index_t > vertices_through(
          const std::vector< index_t >& first,
          const std::vector< index_t >& second ) const
        {
            GenericMapping< index_t > vertices;
            vertices.reserve( mesh_.nb_vertices() );
            for ( index_t v = 0; v < mesh_.nb_vertices(); v++ )
            {
                auto index = v < first.size() ? first[v] : NO_ID;
                if ( index != NO_ID && !second.empty() )
                {
                    index = index < second.size() ? second[index] : NO_ID;
                }
                if ( index != NO_ID )
                {
                    vertices.map( v, index );
                }
            }
            return vertices;
        }

    private:
        Section& section_;
        SectionBuilder builder_;
        // Not const, because the build unsets adjacencies in the caller's mesh.
        SurfaceMesh< 2 >& mesh_;
    };

    // The listed edges are recorded here, ahead of the build, which relies on finding them alone
    // in the base when it unsets adjacencies. The border follows during the build.
    SectionFromSurfaceElementsBuilder::SectionFromSurfaceElementsBuilder(
      Section& section,
      SurfaceMesh< 2 >& mesh,
      absl::Span< const index_t > corner_vertices,
      absl::Span< const index_t > line_edges )
      : WireframeBuilderFromOneMesh< Section, SurfaceMesh< 2 > >(
          section, checked_mesh( mesh, corner_vertices, line_edges ) )
      , impl_( std::make_unique< Impl >( section, mesh ) )
    {
        add_corner_vertices( corner_vertices );
        add_line_edges( line_edges );
    }

    // Defined here, where Impl is complete, as the unique_ptr needs to destroy it.
    SectionFromSurfaceElementsBuilder::~SectionFromSurfaceElementsBuilder() =
      default;

    SectionElementsMappings
    SectionFromSurfaceElementsBuilder::build_section_with_surface_mesh()
    {
        return impl_->build( *this );
    }
} // namespace quarn::detail
