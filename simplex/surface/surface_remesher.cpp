/*
 * Rebuilds one surface of a model as a new mesh in the output model, cutting a private clone of
 * the background mesh and returning the unique vertex bound to each output vertex. Points fixed by
 * remeshed lines and corners are locked first, so they get their output vertices before do_remesh
 * runs. The transfer methods then copy remeshed pieces into the output, joining them through those
 * locked vertices and creating points for the rest. The map from background vertex to output
 * vertex is the shared state behind this, and it must follow changes made to the background mesh.
 * Triangles doubled on the same three vertices are dropped last, which renumbers the output.
 */
#include <simplex/surface/surface_remesher.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <optional>
#include <kernova/model/brep.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>
#include <simplex/frontal/fill_remaining.h>
#include <simplex/line/remesh_lines.h>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
    using SurfaceRemesherTriangleKey = std::array< quarn::index_t, 3 >;
} // namespace

namespace quarn::internal
{
    // Members are initialised in declaration order, and several depend on earlier ones: the clone
    // comes before the reference, builder and modifier that work on it, and remeshed_id before the
    // output mesh and builder looked up with it.
    template< typename Data >
    class SurfaceRemesher< Data >::Impl
    {
        using Model =
          std::remove_cvref_t< decltype( std::declval< Data& >().background() ) >;

    public:
        // The cast to a reference throws std::bad_cast when the surface mesh is not triangulated.
        // Both data and surface are kept by reference, so they must outlive this object.
        Impl( Data& remeshing_data, const Surface< dimension >& surface )
          : data( remeshing_data ),
            remeshed_id( Surface< dimension >::component_type_static(),
                         data.output_id( surface.component_id() ) ),
            background_surface( surface ),
            working_mesh(
              dynamic_cast< const TriangulatedSurface< dimension >& >(
                surface.get_mesh() )
                .clone() ),
            background_mesh( *working_mesh ),
            background_builder(
              TriangulatedSurfaceBuilder< dimension >::create( *working_mesh ) ),
            background_modifier( background_mesh, *background_builder ),
            remeshed( data.output().surface( remeshed_id.id() ).get_mesh() ),
            remeshed_builder(
              data.output_builder().surface_mesh_builder( remeshed_id.id() ) ),
            unique_vertices{ remeshed_id, {} }
        {
        }

        // Locks the vertices that must survive the remesh, creating their output points before any
        // remeshed piece is transferred.
        void prepare_background_surface()
        {
            const auto& model = data.background();
            for ( const auto& line : model.boundaries( background_surface ) )
            {
                process_line( line );
            }
            for ( const auto& line :
                  model.internal_lines( background_surface ) )
            {
                process_line( line );
            }
            for ( const auto& corner :
                  model.internal_corners( background_surface ) )
            {
                process_internal_corner( corner );
            }
            // Runs after the lines and corners because it skips vertices they have already locked.
            process_touching_vertices();
        }

        /// Keeps the surface vertices where a line or a corner that neither
        /// bounds nor lies in the surface touches it (their unique vertex is
        /// the surface's), where the remeshed line or the corner keeps that
        /// point: remeshed away, the surface would pass by the point on one
        /// side or the other and could cross the touching component there.
        void process_touching_vertices()
        {
            const auto& model = data.background();
            const auto& surface_id = background_surface.component_id();
            for ( index_t v = 0; v < background_mesh.nb_vertices(); v++ )
            {
                // This also skips vertices locked earlier in this same loop: registering one
                // unique vertex locks each copy of it in the surface, not just v.
                if ( remeshed_vertices.contains( v ) )
                {
                    continue;
                }
                const auto unique_vertex =
                  model.unique_vertex( { surface_id, v } );
                if ( unique_vertex == NO_ID )
                {
                    continue;
                }
                if ( const auto output = touching_output_unique_vertex(
                       unique_vertex ) )
                {
                    register_unique_vertex( unique_vertex, *output );
                }
            }
        }

        /// The output unique vertex of the remeshed line vertex or corner
        /// at the background unique vertex, if any.
        std::optional< index_t > touching_output_unique_vertex(
          index_t unique_vertex ) const
        {
            const auto& model = data.background();
            for ( const auto& copy :
                  model.component_mesh_vertices( unique_vertex ) )
            {
                const auto& type = copy.component_id.type();
                if ( type == Corner< dimension >::component_type_static() )
                {
                    const ComponentID output_corner{ type,
                        data.output_id( copy.component_id ) };
                    // A corner is a single point, hence vertex 0, and it ends the search at once
                    // since a corner is kept by the remesh.
                    return data.output().unique_vertex( { output_corner, 0 } );
                }
                if ( type != Line< dimension >::component_type_static() )
                {
                    continue;
                }
                const auto attribute =
                  model.line( copy.component_id.id() )
                    .get_mesh()
                    .vertex_attribute_manager()
                    .template find_attribute< index_t >(
                      REMESHED_LINE_ATTRIBUTE );
                // A line without the attribute offers no remeshed vertex, but a later copy on
                // another line or a corner still can.
                if ( !attribute )
                {
                    continue;
                }
                // NO_ID means the remeshed line did not keep this vertex, so the search moves on
                // to the next copy.
                if ( const auto output = attribute->value( copy.vertex );
                     output != NO_ID )
                {
                    return output;
                }
            }
            return std::nullopt;
        }

        // Locks a background vertex and returns its output vertex; a repeated call returns the
        // same index and creates nothing. The map entry is filled with the current vertex count,
        // which is the index the new point then receives. With 5 output vertices, registering
        // background vertex 12 stores 12 -> 5 and creates point 5.
        index_t register_vertex( index_t vertex )
        {
            const auto [it, inserted] =
              remeshed_vertices.try_emplace( vertex, remeshed.nb_vertices() );
            if ( inserted )
            {
                remeshed_builder->create_point( background_mesh.point( vertex ) );
                lock_vertices.push_back( vertex );
            }
            return it->second;
        }

        // Binds an output vertex to a unique vertex, growing the list on demand and marking
        // skipped slots with NO_ID. With a list of size 2, index 4 resizes it to 5 and leaves
        // slots 2 and 3 at NO_ID. A second call on the same index overwrites the first.
        void add_unique_vertex( index_t index, index_t unique_vertex )
        {
            auto& list = unique_vertices.unique_vertices;
            if ( list.size() < index + 1 )
            {
                list.resize( index + 1, NO_ID );
            }
            list[index] = unique_vertex;
        }

        /// Registers the surface vertices listed for a background unique
        /// vertex and binds them to the output unique vertex.
        void register_unique_vertex( index_t background_unique_vertex,
                                     index_t output_unique_vertex )
        {
            const auto& model = data.background();
            const auto& surface_id = background_surface.id();
            for ( const auto& component_vertex :
                  model.component_mesh_vertices( background_unique_vertex ) )
            {
                // A unique vertex lists its copies across the components meeting there. Only those
                // of this surface are registered, and if there are several, each gets its own
                // output vertex bound to the same unique vertex.
                if ( component_vertex.component_id.id() != surface_id )
                {
                    continue;
                }
                const auto output = register_vertex( component_vertex.vertex );
                add_unique_vertex( output, output_unique_vertex );
            }
        }

        // Locks the surface vertices lying under the vertices kept by the remeshed line. The line
        // must already carry REMESHED_LINE_ATTRIBUTE, which gives for each background line vertex
        // its output unique vertex.
        void process_line( const Line< dimension >& line )
        {
            const auto& mesh = line.get_mesh();
            const auto attribute =
              mesh.vertex_attribute_manager().template find_attribute< index_t >(
                REMESHED_LINE_ATTRIBUTE );
            const auto& model = data.background();
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto unique_vertex = attribute->value( v );
                // The remeshed line dropped this vertex, so the surface need not pass through it
                // and it stays unlocked.
                if ( unique_vertex == NO_ID )
                {
                    continue;
                }
                register_unique_vertex(
                  model.unique_vertex( { line.component_id(), v } ),
                  unique_vertex );
            }
        }

        // Ties the surface vertices at an internal corner to the corner's unique vertex in the
        // output model, which must therefore be set before the surface is remeshed.
        void process_internal_corner( const Corner< dimension >& corner )
        {
            const auto background_unique_vertex =
              data.background().unique_vertex( { corner.component_id(), 0 } );
            const ComponentID output_corner{
                Corner< dimension >::component_type_static(),
                data.output_id( corner.component_id() )
            };
            register_unique_vertex( background_unique_vertex,
              data.output().unique_vertex( { output_corner, 0 } ) );
        }

        // Carries locks over when a change to the background mesh replaces vertices, so that the
        // new vertex stands for the same output vertex as the locked one it comes from. Entries of
        // the old vertices are left in the map.
        void update_vertices( absl::Span< const MultiMapping< index_t > > mappings )
        {
            for ( const auto& mapping : mappings )
            {
                const auto new_vertex = mapping.new_element;
                for ( const auto old_vertex : mapping.old_elements )
                {
                    // NO_ID stands for no previous vertex, and an unchanged index already has the
                    // right entry, if any.
                    if ( old_vertex == NO_ID || old_vertex == new_vertex )
                    {
                        continue;
                    }
                    const auto it = remeshed_vertices.find( old_vertex );
                    if ( it != remeshed_vertices.end() )
                    {
                        remeshed_vertices.try_emplace( new_vertex, it->second );
                    }
                }
            }
        }

        // Unlike register_vertex, this records nothing in the map: two calls with the same point
        // give two output vertices.
        index_t create_output_point( const Point< dimension >& point )
        {
            return remeshed_builder->create_point( point );
        }

        // Copies a remeshed piece, vertices and polygons, into the output and returns the output
        // index of each of its vertices. Locked vertices reuse their registered output vertex,
        // which is what joins neighbouring pieces; at() fails if one was never registered. The
        // result has the form that the other overload and fill_remaining take as parent_mapping.
        VertexMapping transfer_remeshed(
          const RemeshedSurface< dimension >& surface )
        {
            const auto& mesh = *surface.remeshed;
            VertexMapping mapping( mesh.nb_vertices() );
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto& origin = surface.mapping.at( v );
                mapping[v] = origin.locked
                               ? remeshed_vertices.at( origin.vertex )
                               : create_output_point( mesh.point( v ) );
            }
            transfer_remeshed_polygons( mesh, mapping );
            return mapping;
        }

        // Maps the vertices of a piece remeshed from a remaining region. Locked ones go through
        // two steps: with origin.vertex 4, region.remeshed_vertices 4 -> 9 and parent_mapping 9 ->
        // 31, the result is output vertex 31. Polygons are not created here, so the caller passes
        // the returned mapping to transfer_remeshed_polygons.
        VertexMapping transfer_remeshed(
          const RemainingSurface< dimension >& region,
          const RemeshedSurface< dimension >& surface,
          absl::Span< const index_t > parent_mapping )
        {
            const auto& mesh = *surface.remeshed;
            VertexMapping mapping( mesh.nb_vertices() );
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto& origin = surface.mapping.at( v );
                mapping[v] =
                  origin.locked
                    ? parent_mapping.at(
                        region.remeshed_vertices.at( origin.vertex ) )
                    : create_output_point( mesh.point( v ) );
            }
            return mapping;
        }

        // Copies polygons in two passes, since an adjacency can only be written once both polygons
        // have their output index. If local polygons 0 and 1 become 40 and 41, an adjacency from
        // edge e of 0 to 1 becomes one from edge e of 40 to 41. Edge numbers carry over because
        // the vertex order is kept.
        void transfer_remeshed_polygons( const SurfaceMesh< dimension >& mesh,
                                         absl::Span< const index_t > mapping )
        {
            const auto nb_polygons = mesh.nb_polygons();
            absl::FixedArray< index_t, 64 > new_polygons( nb_polygons );
            absl::InlinedVector< index_t, 64 > vertices;
            for ( index_t p = 0; p < nb_polygons; p++ )
            {
                vertices.clear();
                for ( const auto vertex : mesh.polygon_vertices( p ) )
                {
                    vertices.push_back( mapping.at( vertex ) );
                }
                new_polygons[p] = remeshed_builder->create_polygon( vertices );
            }
            for ( index_t p = 0; p < nb_polygons; p++ )
            {
                const auto nb_edges = mesh.nb_polygon_vertices( p );
                for ( local_index_t e = 0; e < nb_edges; e++ )
                {
                    // Edges with no neighbour within the piece are left unset; links between
                    // separately transferred pieces are left to compute_remaining_adjacencies.
                    if ( const auto adjacent =
                           mesh.polygon_adjacent( { p, e } ) )
                    {
                        remeshed_builder->set_polygon_adjacent(
                          { new_polygons[p], e }, new_polygons[*adjacent] );
                    }
                }
            }
        }

        // Fills a region and maps its vertices to the output without creating polygons.
        VertexMapping fill_remaining( RemainingSurface< dimension >& region,
                                      absl::Span< const index_t > parent_mapping )
        {
            // The fill takes the region as mutable, so it runs before the mapping is sized from
            // the region's mesh. Its result must cover each vertex of that mesh.
            const auto filled = FillRemaining< dimension >{ region }.fill();
            const auto& mesh = *region.surface;
            VertexMapping mapping( mesh.nb_vertices() );
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto remeshed_vertex = filled.at( v );
                // A vertex matched to a remeshed one reuses the parent's output vertex, which
                // keeps the filled region attached; the others become new points.
                mapping[v] = remeshed_vertex != NO_ID
                               ? parent_mapping.at( remeshed_vertex )
                               : create_output_point( mesh.point( v ) );
            }
            return mapping;
        }

        /// Flags every output polygon whose sorted vertex triple is shared
        /// with another polygon. One hashing pass: a triple keeps its first
        /// polygon, and a later polygon on it flags both.
        std::vector< bool > compute_triangle_duplication() const
        {
            const auto nb_polygons = remeshed.nb_polygons();
            std::vector< bool > repeated( nb_polygons, false );
            absl::flat_hash_map< SurfaceRemesherTriangleKey, index_t > first;
            first.reserve( nb_polygons );
            for ( index_t p = 0; p < nb_polygons; p++ )
            {
                // Only the first three vertices are read, so the output polygons are taken to be
                // triangles.
                SurfaceRemesherTriangleKey key{
                    remeshed.polygon_vertex( { p, 0 } ),
                    remeshed.polygon_vertex( { p, 1 } ),
                    remeshed.polygon_vertex( { p, 2 } )
                };
                // Sorting makes the key independent of the starting vertex and the orientation:
                // (7, 2, 5) and (5, 2, 7) both become (2, 5, 7).
                std::sort( key.begin(), key.end() );
                const auto [it, inserted] = first.try_emplace( key, p );
                if ( !inserted )
                {
                    repeated[it->second] = true;
                    repeated[p] = true;
                }
            }
            return repeated;
        }

        // Deletes each copy of a doubled triangle, without keeping one, then the vertices left
        // isolated.
        void remove_duplicated_triangles()
        {
            const auto to_delete = compute_triangle_duplication();
            // Without duplicates the output keeps its numbering and its adjacencies untouched.
            if ( std::find( to_delete.begin(), to_delete.end(), true )
                 == to_delete.end() )
            {
                return;
            }
            remeshed_builder->delete_polygons( to_delete );
            // Deleting vertices shifts the indices of those that remain, so what is stored by
            // output index must be remapped before it is used again.
            const auto old2new = remeshed_builder->delete_isolated_vertices();
            remap_output_vertices( old2new );
            remeshed_builder->compute_polygon_adjacencies();
        }

        /// Keeps the unique-vertex list and the output vertices of the
        /// locked background vertices aligned with renumbered output
        /// vertices; deleted vertices drop their entries.
        void remap_output_vertices( absl::Span< const index_t > old2new )
        {
            auto& list = unique_vertices.unique_vertices;
            std::vector< index_t > remapped;
            // The list can be shorter than old2new, because it only grows up to the highest bound
            // vertex. With old2new {0, NO_ID, 1}, a list {10, 11, 12} becomes {10, 12}.
            for ( index_t v = 0; v < list.size() && v < old2new.size(); v++ )
            {
                const auto new_vertex = old2new[v];
                if ( new_vertex == NO_ID )
                {
                    continue;
                }
                if ( remapped.size() < new_vertex + 1 )
                {
                    remapped.resize( new_vertex + 1, NO_ID );
                }
                remapped[new_vertex] = list[v];
            }
            list = std::move( remapped );
            for ( auto it = remeshed_vertices.begin();
                  it != remeshed_vertices.end(); )
            {
                // An index beyond the renumbering table is kept as it is.
                const auto new_vertex = it->second < old2new.size()
                                          ? old2new[it->second]
                                          : it->second;
                if ( new_vertex == NO_ID )
                {
                    // The post-increment moves the iterator on before its element is erased,
                    // because erasing from a flat_hash_map invalidates the erased iterator.
                    remeshed_vertices.erase( it++ );
                    continue;
                }
                it->second = new_vertex;
                ++it;
            }
        }

        // Pads the list to one entry per output vertex; trailing points with no unique vertex get
        // NO_ID. It has to follow the removal of duplicates, which changes the vertex count.
        void update_vertex_identifier()
        {
            unique_vertices.unique_vertices.resize( remeshed.nb_vertices(),
                                                    NO_ID );
        }

    public:
        Data& data;
        ComponentID remeshed_id;
        const Surface< dimension >& background_surface;
        /// The copy of the background surface mesh the remesh cuts: cut
        /// into about twenty triangles per output triangle, it goes with
        /// the remesher and the model keeps its mesh as it was.
        std::unique_ptr< TriangulatedSurface< dimension > > working_mesh;
        // Refers to the mesh owned by working_mesh, so changes made through the builder or the
        // modifier are visible here.
        const TriangulatedSurface< dimension >& background_mesh;
        std::unique_ptr< TriangulatedSurfaceBuilder< dimension > >
          background_builder;
        TriangulatedSurfaceEpsilonModifier< dimension > background_modifier;
        // The same output mesh that remeshed_builder edits; register_vertex relies on its vertex
        // count being current.
        const SurfaceMesh< dimension >& remeshed;
        std::unique_ptr< SurfaceMeshBuilder< dimension > > remeshed_builder;
        // Background vertices in the order they were registered, each once. update_vertices does
        // not add the replacing vertices here.
        std::vector< index_t > lock_vertices;
        // Maps a background vertex to its output vertex; having an entry is what makes a vertex
        // locked.
        absl::flat_hash_map< index_t, index_t > remeshed_vertices;
        // Indexed by output vertex. Until update_vertex_identifier runs, it may be shorter than
        // the vertex count.
        ComponentUniqueVertices unique_vertices;
    };

    template< typename Data >
    SurfaceRemesher< Data >::SurfaceRemesher(
      Data& data, const Surface< dimension >& surface )
      : impl_( std::make_unique< Impl >( data, surface ) )
    {
    }

    // Defaulted here rather than in the class, because destroying the pointer to Impl needs its
    // full definition.
    template< typename Data >
    SurfaceRemesher< Data >::~SurfaceRemesher() = default;

    // Runs the whole remesh of the surface. It is meant for a single call, since the unique
    // vertices are moved out at the end.
    template< typename Data >
    ComponentUniqueVertices SurfaceRemesher< Data >::remesh()
    {
        impl_->prepare_background_surface();
        do_remesh();
        // Counted before the removal so that the error can tell a surface where nothing was built
        // (0) from one whose triangles were all doubled.
        const auto nb_built = impl_->remeshed.nb_polygons();
        impl_->remove_duplicated_triangles();
        if ( impl_->remeshed.nb_polygons() == 0 )
        {
            throw KernovaException( "[SurfaceRemesher::remesh] Remeshed surface ",
              impl_->background_surface.id().string(), " empty (", nb_built,
              " triangles built, dropped as doubled on the same three vertices)" );
        }
        impl_->update_vertex_identifier();
        return std::move( impl_->unique_vertices );
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::background_surface() const
      -> const Surface< dimension >&
    {
        return impl_->background_surface;
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::background_mesh() const
      -> const TriangulatedSurface< dimension >&
    {
        return impl_->background_mesh;
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::background_builder()
      -> TriangulatedSurfaceBuilder< dimension >&
    {
        return *impl_->background_builder;
    }

    // Vertex changes made through this modifier must be reported with update_vertices, otherwise
    // the replacing vertices are not seen as locked.
    template< typename Data >
    auto SurfaceRemesher< Data >::background_modifier()
      -> TriangulatedSurfaceEpsilonModifier< dimension >&
    {
        return impl_->background_modifier;
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::remeshed() const
      -> const SurfaceMesh< dimension >&
    {
        return impl_->remeshed;
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::remeshed_builder()
      -> SurfaceMeshBuilder< dimension >&
    {
        return *impl_->remeshed_builder;
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::metric() const -> const Metric< dimension >&
    {
        return impl_->data.metric();
    }

    // The span views the internal vector, so registering another vertex may invalidate it.
    template< typename Data >
    absl::Span< const index_t > SurfaceRemesher< Data >::lock_vertices() const
    {
        return impl_->lock_vertices;
    }

    // Also true for vertices that received their entry through update_vertices, which
    // lock_vertices does not list.
    template< typename Data >
    bool SurfaceRemesher< Data >::is_locked( index_t vertex ) const
    {
        return impl_->remeshed_vertices.contains( vertex );
    }

    // Locks one more background vertex during the remesh and returns its output vertex. No unique
    // vertex is bound to it, so one that had none ends with NO_ID.
    template< typename Data >
    index_t SurfaceRemesher< Data >::add_remeshed_point( index_t vertex )
    {
        return impl_->register_vertex( vertex );
    }

    template< typename Data >
    void SurfaceRemesher< Data >::update_vertices(
      absl::Span< const MultiMapping< index_t > > mappings )
    {
        impl_->update_vertices( mappings );
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::transfer_remeshed(
      const RemeshedSurface< dimension >& surface ) -> VertexMapping
    {
        return impl_->transfer_remeshed( surface );
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::transfer_remeshed(
      const RemainingSurface< dimension >& region,
      const RemeshedSurface< dimension >& surface,
      absl::Span< const index_t > parent_mapping ) -> VertexMapping
    {
        return impl_->transfer_remeshed( region, surface, parent_mapping );
    }

    template< typename Data >
    void SurfaceRemesher< Data >::transfer_remeshed_polygons(
      const SurfaceMesh< dimension >& mesh,
      absl::Span< const index_t > mapping )
    {
        impl_->transfer_remeshed_polygons( mesh, mapping );
    }

    template< typename Data >
    auto SurfaceRemesher< Data >::fill_remaining(
      RemainingSurface< dimension >& region,
      absl::Span< const index_t > parent_mapping ) -> VertexMapping
    {
        return impl_->fill_remaining( region, parent_mapping );
    }

    // Meant for when the pieces have been transferred, as each transfer only links polygons inside
    // its own piece.
    template< typename Data >
    void SurfaceRemesher< Data >::compute_remaining_adjacencies()
    {
        impl_->remeshed_builder->compute_polygon_adjacencies();
    }

    // The template members are defined in this source file, so the class is instantiated here for
    // the two kinds of model it supports; another data type needs its own line.
    template class SurfaceRemesher< RemeshingData< BRep > >;
    template class SurfaceRemesher< RemeshingData< Section > >;
} // namespace quarn::internal
