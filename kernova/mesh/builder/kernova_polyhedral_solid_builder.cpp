/*
 * Edits the flat storage of a polyhedral solid, whose polyhedra may differ in their numbers of
 * vertices and facets. Each starts array opens with 0 and has one entry more than it has items, so
 * item i covers the range from starts[i] up to starts[i + 1]. Vertices are global indices, facets
 * list positions within their polyhedron, and adjacents_ has one entry per facet. Creation appends
 * to the arrays, while deletion and permutation each work out an order and hand it to rebuild.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/kernova_polyhedral_solid_builder.h>
#include <kernova/mesh/core/detail/mesh_storage.h>

namespace quarn
{
    template< index_t dimension >
    KernovaPolyhedralSolidBuilder< dimension >::KernovaPolyhedralSolidBuilder(
      KernovaPolyhedralSolid< dimension >& solid )
      : PolyhedralSolidBuilder< dimension >( solid )
      , solid_( solid )
    {
    }

    template< index_t dimension >
    KernovaPolyhedralSolidBuilder< dimension >::KernovaPolyhedralSolidBuilder(
      VertexSet& vertex_set,
      MeshBuilderFactoryKey /*unused*/ )
      : KernovaPolyhedralSolidBuilder(
          dynamic_cast< KernovaPolyhedralSolid< dimension >& >( vertex_set ) )
    {
    }

    template< index_t dimension >
    KernovaPolyhedralSolidBuilder<
      dimension >::~KernovaPolyhedralSolidBuilder() = default;

    // The flags are not needed, because old2new already covers the deleted vertices. No polyhedron
    // is removed here; only stored indices change.
    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::do_delete_solid_vertices(
      const std::vector< bool >& /*unused*/,
      absl::Span< const index_t > old2new )
    {
        do_permute_solid_vertices( old2new );
    }

    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::do_permute_solid_vertices(
      absl::Span< const index_t > old2new )
    {
        // Only vertices_ is renumbered: facet_vertices_ holds positions within a polyhedron, which
        // stay true whatever the global indices become.
        for ( auto& vertex : solid_.vertices_ )
        {
            vertex = detail::renumber( vertex, old2new );
        }
    }

    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::do_set_polyhedron_vertex(
      const PolyhedronVertex& polyhedron_vertex,
      index_t vertex )
    {
        // The slot is the polyhedron's start plus the local position: with a start of 4 and
        // vertex_id 2, entry 6 is written.
        solid_
          .vertices_[solid_.vertex_starts_[polyhedron_vertex.polyhedron_id] +
                     polyhedron_vertex.vertex_id] = vertex;
    }

    // A tetrahedron added to an empty solid gives vertex_starts_ {0, 4}, facet_starts_ {0, 4} and
    // facet_vertex_starts_ {0, 3, 6, 9, 12}.
    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::do_create_polyhedron(
      absl::Span< const index_t > vertices,
      absl::Span< const std::vector< local_index_t > > facets )
    {
        solid_.vertices_.insert(
          solid_.vertices_.end(), vertices.begin(), vertices.end() );
        // Pushed after the insertion, so this end is also the start of the next polyhedron.
        solid_.vertex_starts_.push_back(
          static_cast< index_t >( solid_.vertices_.size() ) );
        for ( const auto& facet : facets )
        {
            solid_.facet_vertices_.insert(
              solid_.facet_vertices_.end(), facet.begin(), facet.end() );
            solid_.facet_vertex_starts_.push_back(
              static_cast< index_t >( solid_.facet_vertices_.size() ) );
            // One entry per facet keeps adjacents_ parallel to the facets; NO_ID stands until a
            // neighbour is set.
            solid_.adjacents_.push_back( NO_ID );
        }
        // The facet total is read from adjacents_, so this must follow the loop.
        solid_.facet_starts_.push_back(
          static_cast< index_t >( solid_.adjacents_.size() ) );
    }

    // Copies the ranges of each polyhedron in order to the end of new arrays. Both arguments must
    // describe the same renumbering: order places the polyhedra, and old2new corrects the
    // adjacents that name them.
    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::rebuild(
      absl::Span< const index_t > order,
      absl::Span< const index_t > old2new )
    {
        // The old arrays are read until the last polyhedron is copied, so the results go to locals
        // and replace the storage only at the end.
        std::vector< index_t > vertex_starts{ 0 };
        std::vector< index_t > vertices;
        std::vector< index_t > facet_starts{ 0 };
        std::vector< index_t > facet_vertex_starts{ 0 };
        std::vector< local_index_t > facet_vertices;
        std::vector< index_t > adjacents;
        for ( const auto p : order )
        {
            vertices.insert(
              vertices.end(),
              solid_.vertices_.begin() + solid_.vertex_starts_[p],
              solid_.vertices_.begin() + solid_.vertex_starts_[p + 1] );
            vertex_starts.push_back(
              static_cast< index_t >( vertices.size() ) );
            for ( auto f = solid_.facet_starts_[p];
                  f < solid_.facet_starts_[p + 1];
                  f++ )
            {
                facet_vertices.insert( facet_vertices.end(),
                                       solid_.facet_vertices_.begin() +
                                         solid_.facet_vertex_starts_[f],
                                       solid_.facet_vertices_.begin() +
                                         solid_.facet_vertex_starts_[f + 1] );
                facet_vertex_starts.push_back(
                  static_cast< index_t >( facet_vertices.size() ) );
                // The value stored for f is an old polyhedron index, hence the renumbering; facet
                // vertices need none because they are local.
                adjacents.push_back(
                  detail::renumber( solid_.adjacents_[f], old2new ) );
            }
            facet_starts.push_back(
              static_cast< index_t >( adjacents.size() ) );
        }
        solid_.vertex_starts_ = std::move( vertex_starts );
        solid_.vertices_ = std::move( vertices );
        solid_.facet_starts_ = std::move( facet_starts );
        solid_.facet_vertex_starts_ = std::move( facet_vertex_starts );
        solid_.facet_vertices_ = std::move( facet_vertices );
        solid_.adjacents_ = std::move( adjacents );
    }

    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::do_delete_polyhedra(
      const std::vector< bool >& to_delete,
      absl::Span< const index_t > old2new )
    {
        // With to_delete {false, true, false}, order is {0, 2}: polyhedron 2 is rebuilt as 1, so
        // old2new must map 2 to 1.
        std::vector< index_t > order;
        for ( index_t p = 0; p < to_delete.size(); p++ )
        {
            if ( !to_delete[p] )
            {
                order.push_back( p );
            }
        }
        rebuild( order, old2new );
    }

    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::do_permute_polyhedra(
      absl::Span< const index_t > old2new )
    {
        // Inverts old2new: {2, 0, 1} gives order {1, 2, 0}, so old polyhedron 1 comes first. Each
        // new index must occur exactly once, or an unwritten slot would keep 0 and copy polyhedron
        // 0 again.
        std::vector< index_t > order( old2new.size() );
        for ( index_t p = 0; p < old2new.size(); p++ )
        {
            order[old2new[p]] = p;
        }
        rebuild( order, old2new );
    }

    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::do_set_polyhedron_adjacent(
      const PolyhedronFacet& facet,
      index_t adjacent )
    {
        solid_.adjacents_[solid_.facet_index( facet )] = adjacent;
    }

    template< index_t dimension >
    void
    KernovaPolyhedralSolidBuilder< dimension >::do_unset_polyhedron_adjacent(
      const PolyhedronFacet& facet )
    {
        solid_.adjacents_[solid_.facet_index( facet )] = NO_ID;
    }

    // Reads the source through the SolidMesh interface, so it does not depend on how the source
    // stores its data. The index p serves for both solids, so the target must hold no polyhedra at
    // the start.
    template< index_t dimension >
    void KernovaPolyhedralSolidBuilder< dimension >::do_copy_polyhedra(
      const SolidMesh< dimension >& solid_mesh )
    {
        for ( index_t p = 0; p < solid_mesh.nb_polyhedra(); p++ )
        {
            const auto vertices = solid_mesh.polyhedron_vertices( p );
            const auto nb_facets = solid_mesh.nb_polyhedron_facets( p );
            std::vector< std::vector< local_index_t > > facets( nb_facets );
            for ( local_index_t f = 0; f < nb_facets; f++ )
            {
                for ( const auto vertex :
                      solid_mesh.polyhedron_facet_vertices( { p, f } ) )
                {
                    // The source gives global vertices per facet, while creation takes positions:
                    // with polyhedron vertices {7, 9, 4, 5}, global vertex 4 becomes 2.
                    facets[f].push_back(
                      solid_mesh.vertex_in_polyhedron( p, vertex ).value() );
                }
            }
            do_create_polyhedron( vertices, facets );
            // Adjacents come after the creation that makes their slots. An adjacent may be a
            // polyhedron not copied yet, as only its number is stored.
            for ( local_index_t f = 0; f < nb_facets; f++ )
            {
                if ( const auto adjacent =
                       solid_mesh.polyhedron_adjacent( { p, f } ) )
                {
                    do_set_polyhedron_adjacent( { p, f }, adjacent.value() );
                }
            }
        }
    }

    // The member definitions are in a source file, so a dimension can be linked elsewhere only if
    // it is instantiated here.
    template class KernovaPolyhedralSolidBuilder< 3 >;
} // namespace quarn
