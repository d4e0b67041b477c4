/*
 * Edits the storage of a tetrahedral solid: two parallel arrays with a row of four per
 * tetrahedron, one for its vertices and one for its adjacents. Adjacent v belongs to the facet
 * opposite vertex v, and NO_ID marks a facet without a neighbour. A row added, dropped or moved in
 * one array must be treated alike in the other, or adjacents would describe the wrong tetrahedron.
 * Renumbering vertices rewrites values in the first array only; deleting or permuting polyhedra
 * moves the rows of both, then rewrites the values of the second.
 */
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/basic/storage_growth.h>
#include <kernova/mesh/builder/kernova_tetrahedral_solid_builder.h>
#include <kernova/mesh/core/detail/mesh_storage.h>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;

    // Passes the four indices of each row through old2new in place, leaving the rows where they
    // are. It serves vertices and adjacents alike, provided the table is for the same kind of
    // index.
    void renumber( quarn::detail::TetrahedronArray& values,
                   absl::Span< const index_t > old2new )
    {
        for ( auto& value : values )
        {
            for ( auto& index : value )
            {
                index = quarn::detail::renumber( index, old2new );
            }
        }
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    KernovaTetrahedralSolidBuilder< dimension >::KernovaTetrahedralSolidBuilder(
      KernovaTetrahedralSolid< dimension >& solid )
      : TetrahedralSolidBuilder< dimension >( solid )
      , solid_( solid )
    {
    }

    template< index_t dimension >
    KernovaTetrahedralSolidBuilder< dimension >::KernovaTetrahedralSolidBuilder(
      VertexSet& vertex_set,
      MeshBuilderFactoryKey /*unused*/ )
      : KernovaTetrahedralSolidBuilder(
          dynamic_cast< KernovaTetrahedralSolid< dimension >& >( vertex_set ) )
    {
    }

    template< index_t dimension >
    KernovaTetrahedralSolidBuilder<
      dimension >::~KernovaTetrahedralSolidBuilder() = default;

    // Same work as a permutation, since old2new already covers the deleted vertices. The adjacents
    // are polyhedron indices, so they stay untouched.
    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_delete_solid_vertices(
      const std::vector< bool >& /*unused*/,
      absl::Span< const index_t > old2new )
    {
        renumber( solid_.tetrahedron_vertices_, old2new );
    }

    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_permute_solid_vertices(
      absl::Span< const index_t > old2new )
    {
        renumber( solid_.tetrahedron_vertices_, old2new );
    }

    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_set_polyhedron_vertex(
      const PolyhedronVertex& polyhedron_vertex,
      index_t vertex )
    {
        solid_.tetrahedron_vertices_[polyhedron_vertex.polyhedron_id]
                                    [polyhedron_vertex.vertex_id] = vertex;
    }

    // The facets are ignored because four vertices determine the facets of a tetrahedron. The
    // vertex order is kept, as it decides which facet each adjacent slot stands for.
    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_create_polyhedron(
      absl::Span< const index_t > vertices,
      absl::Span< const std::vector< local_index_t > > /*unused*/ )
    {
        if ( vertices.size() != 4 )
        {
            throw KernovaException(
              "[KernovaTetrahedralSolidBuilder::create_polyhedron] A "
              "tetrahedron has 4 vertices, not ",
              vertices.size() );
        }
        do_create_tetrahedron(
          { vertices[0], vertices[1], vertices[2], vertices[3] } );
    }

    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_create_tetrahedron(
      const std::array< index_t, 4 >& vertices )
    {
        const auto size = solid_.tetrahedron_vertices_.size() + 1;
        // Both arrays are grown before either gains a row, so an exception while growing comes
        // before the two pushes.
        detail::grow_storage( solid_.tetrahedron_vertices_, size );
        detail::grow_storage( solid_.tetrahedron_adjacents_, size );
        solid_.tetrahedron_vertices_.push_back( vertices );
        solid_.tetrahedron_adjacents_.push_back(
          { NO_ID, NO_ID, NO_ID, NO_ID } );
    }

    // The count goes to both arrays as given, without the current size added, and no tetrahedron
    // is created.
    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_reserve_tetrahedra(
      index_t nb )
    {
        detail::reserve_storage( solid_.tetrahedron_vertices_, nb );
        detail::reserve_storage( solid_.tetrahedron_adjacents_, nb );
    }

    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_create_tetrahedra(
      absl::Span< const std::array< index_t, 4 > > tetrahedra )
    {
        // Growth is requested once for the final size, for instance 5 when 3 tetrahedra join 2,
        // and not once per tetrahedron.
        const auto size =
          solid_.tetrahedron_vertices_.size() + tetrahedra.size();
        detail::grow_storage( solid_.tetrahedron_vertices_, size );
        detail::grow_storage( solid_.tetrahedron_adjacents_, size );
        solid_.tetrahedron_vertices_.append( tetrahedra.begin(),
                                             tetrahedra.end() );
        // Resizing to the new vertex row count adds just the missing rows: existing adjacents keep
        // their values and new rows get four NO_ID.
        solid_.tetrahedron_adjacents_.resize(
          solid_.tetrahedron_vertices_.size(), { NO_ID, NO_ID, NO_ID, NO_ID } );
    }

    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_delete_polyhedra(
      const std::vector< bool >& to_delete,
      absl::Span< const index_t > old2new )
    {
        // The same flags go to both arrays, so the rows left stay paired.
        detail::compact( solid_.tetrahedron_vertices_, to_delete );
        detail::compact( solid_.tetrahedron_adjacents_, to_delete );
        // Rows have moved, so the values must follow: with tetrahedron 1 of 3 deleted, row 2
        // becomes row 1 and an adjacent stored as 2 must become 1.
        renumber( solid_.tetrahedron_adjacents_, old2new );
    }

    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_permute_polyhedra(
      absl::Span< const index_t > old2new )
    {
        detail::permute( solid_.tetrahedron_vertices_, old2new );
        detail::permute( solid_.tetrahedron_adjacents_, old2new );
        // The permutation moved whole rows; the adjacents also name polyhedra, so their values
        // need the same table.
        renumber( solid_.tetrahedron_adjacents_, old2new );
    }

    template< index_t dimension >
    void
    KernovaTetrahedralSolidBuilder< dimension >::do_set_polyhedron_adjacent(
      const PolyhedronFacet& facet,
      index_t adjacent )
    {
        solid_.tetrahedron_adjacents_[facet.polyhedron_id][facet.facet_id] =
          adjacent;
    }

    template< index_t dimension >
    void
    KernovaTetrahedralSolidBuilder< dimension >::do_unset_polyhedron_adjacent(
      const PolyhedronFacet& facet )
    {
        // Clears this side only; the neighbour's own row is not changed.
        solid_.tetrahedron_adjacents_[facet.polyhedron_id][facet.facet_id] =
          NO_ID;
    }

    template< index_t dimension >
    void KernovaTetrahedralSolidBuilder< dimension >::do_copy_polyhedra(
      const SolidMesh< dimension >& solid_mesh )
    {
        // The cast also accepts types derived from KernovaTetrahedralSolid. Their rows already
        // have this layout, so both arrays are assigned whole, replacing what the solid held.
        if ( const auto* kernova =
               dynamic_cast< const KernovaTetrahedralSolid< dimension >* >(
                 &solid_mesh ) )
        {
            solid_.tetrahedron_vertices_ = kernova->tetrahedron_vertices_;
            solid_.tetrahedron_adjacents_ = kernova->tetrahedron_adjacents_;
            return;
        }
        const auto nb_polyhedra = solid_mesh.nb_polyhedra();
        detail::reserve_storage( solid_.tetrahedron_vertices_, nb_polyhedra );
        detail::reserve_storage( solid_.tetrahedron_adjacents_, nb_polyhedra );
        for ( index_t p = 0; p < nb_polyhedra; p++ )
        {
            const auto vertices = solid_mesh.polyhedron_vertices( p );
            if ( vertices.size() != 4 )
            {
                // The tetrahedra before p have been added by then and stay in the storage.
                throw KernovaException(
                  "[KernovaTetrahedralSolidBuilder::copy] Polyhedron ",
                  p,
                  " is not a tetrahedron" );
            }
            // Creation appends row p, which the loop below fills in. The solid must therefore
            // start empty, as p indexes both source and target.
            do_create_tetrahedron(
              { vertices[0], vertices[1], vertices[2], vertices[3] } );
            // The source's facet g maps to the facet opposite the vertex it
            // lacks.
            for ( local_index_t g = 0; g < solid_mesh.nb_polyhedron_facets( p );
                  g++ )
            {
                const auto adjacent =
                  solid_mesh.polyhedron_adjacent( { p, g } );
                if ( !adjacent )
                {
                    // The slot keeps the NO_ID it got at creation.
                    continue;
                }
                const auto facet =
                  solid_mesh.polyhedron_facet_vertices( { p, g } );
                for ( local_index_t v = 0; v < 4; v++ )
                {
                    // The source may number its facets differently, so the slot is found by the
                    // absent vertex: with vertices {10, 11, 12, 13} and facet {10, 12, 13}, vertex
                    // 11 is absent and slot 1 gets the adjacent.
                    if ( std::find( facet.begin(), facet.end(), vertices[v] ) ==
                         facet.end() )
                    {
                        solid_.tetrahedron_adjacents_[p][v] = adjacent.value();
                        break;
                    }
                }
            }
        }
    }

    // Only dimensions instantiated here can be linked from other source files.
    template class KernovaTetrahedralSolidBuilder< 3 >;
} // namespace quarn
