/*
 * Edits a tetrahedral solid in place: each public method checks its arguments, then hands the work
 * to a private Impl that holds the solid, its builder and the activity flags. Replaced tetrahedra
 * and facets are not erased but flagged inactive, so indices stay valid from one edit to the next
 * until a clean method compacts the solid and returns the index mapping. The flags are attributes
 * stored on the solid itself, and Impl deletes them when it is destroyed unless another Impl takes
 * them over. Facet flags are created on demand, since facets can be enabled after construction.
 */
#include <algorithm>
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/detail/nearest_element.h>
#include <common/modifier/detail/tetrahedral_solid_modifier_impl.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/barycentric.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/solid_edges_builder.h>
#include <kernova/mesh/builder/solid_facets_builder.h>
#include <string_view>

namespace
{
    // The same name serves the tetrahedron and the facet attribute managers. Creation and deletion
    // both go through it, so they must keep using one constant.
    constexpr std::string_view SOLID_ACTIVE_ATTRIBUTE{ "quarn_active" };
} // namespace

namespace quarn
{
    // Tetrahedron flags default to true, so tetrahedra count as active until tagged otherwise. An
    // attribute already stored under this name is picked up with its values.
    TetrahedralSolidModifier::Impl::Impl(
      const TetrahedralSolid< 3 >& solid,
      TetrahedralSolidBuilder< 3 >& builder )
      : solid_( solid )
      , builder_( builder )
      , tetrahedron_active_{ solid.polyhedron_attribute_manager()
                               .find_or_create_attribute< VariableAttribute,
                                                          bool >(
                                 SOLID_ACTIVE_ATTRIBUTE,
                                 true ) }
      , opposite_edges_{ { { 0, 1 }, { 3, 2 } }, { { 0, 2 }, { 1, 3 } },
                         { { 0, 3 }, { 2, 1 } }, { { 1, 2 }, { 3, 0 } },
                         { { 1, 3 }, { 0, 2 } }, { { 2, 3 }, { 1, 0 } } }
    {
        // When facets are still disabled, facet_active_ stays null, and
        // ensure_facet_active_attribute() creates it at the first use.
        if ( solid_.are_facets_enabled() )
        {
            facet_active_ =
              solid_.facets()
                .facet_attribute_manager()
                .find_or_create_attribute< VariableAttribute, bool >(
                  SOLID_ACTIVE_ATTRIBUTE, true );
        }
    }

    TetrahedralSolidModifier::Impl::~Impl()
    {
        // Set to false by hand_attributes_over() when another Impl keeps using the same
        // attributes; deleting them here would take them away from it.
        if ( !delete_attributes_ )
        {
            return;
        }
        solid_.polyhedron_attribute_manager().delete_attribute(
          SOLID_ACTIVE_ATTRIBUTE );
        // The handle is null if facet flags were never needed, and the facet manager can be
        // reached only while facets are enabled.
        if ( facet_active_ && solid_.are_facets_enabled() )
        {
            solid_.facets().facet_attribute_manager().delete_attribute(
              SOLID_ACTIVE_ATTRIBUTE );
        }
    }

    // Called on the Impl about to be destroyed, with the one that survives it. Two Impls on one
    // solid found the same attributes by name, so the survivor must become the one that deletes
    // them.
    void TetrahedralSolidModifier::Impl::hand_attributes_over( Impl& kept )
    {
        // On different solids the attributes are separate, and this Impl must still delete its
        // own.
        if ( &solid_ != &kept.solid_ )
        {
            return;
        }
        delete_attributes_ = false;
        // The survivor may never have created facet flags. Without the handle it would not delete
        // them, as its destructor tests facet_active_ first.
        if ( facet_active_ && !kept.facet_active_ )
        {
            kept.facet_active_ = std::move( facet_active_ );
        }
    }

    // Retires a tetrahedron without removing it: its index and vertices remain readable, which
    // compute_facet_statuses() depends on, until clean_tetrahedra() deletes it.
    void TetrahedralSolidModifier::Impl::tag_tetrahedron_inactive(
      index_t tetrahedron )
    {
        vertex_uses_.deactivate( TetrahedronUses{ *this }, tetrahedron );
        tetrahedron_active_->set_value( tetrahedron, false );
        // All four corners lose a tetrahedron from their surroundings, so what is recorded around
        // each of them has to be reset.
        for ( const local_index_t v : { 0, 1, 2, 3 } )
        {
            builder_.reset_polyhedra_around_vertex(
              solid_.polyhedron_vertex( { tetrahedron, v } ) );
        }
    }

    // Does nothing once the flags exist, so the full status computation runs only when the
    // attribute is obtained here. It is const because a mere query may be the first to need the
    // flags.
    void TetrahedralSolidModifier::Impl::ensure_facet_active_attribute() const
    {
        if ( facet_active_ )
        {
            return;
        }
        if ( !solid_.are_facets_enabled() )
        {
            throw KernovaException(
              "[TetrahedralSolidModifier::is_facet_active] Facets should be "
              "enabled to use facet indexing" );
        }
        facet_active_ = solid_.facets()
                          .facet_attribute_manager()
                          .find_or_create_attribute< VariableAttribute, bool >(
                            SOLID_ACTIVE_ATTRIBUTE, true );
        // Tetrahedra may have been replaced before the flags existed. With the default of true
        // alone, facets left behind by those edits would read as active.
        compute_facet_statuses();
    }

    void TetrahedralSolidModifier::Impl::compute_facet_statuses() const
    {
        // Every used facet is active but those of replaced tetrahedra that
        // no active tetrahedron shares: only those are searched, the rest
        // is read in order.
        const auto& facets = solid_.facets();
        // This pass overwrites every facet value, so the result does not depend on what the
        // attribute held before.
        for ( index_t f = 0; f < facets.nb_facets(); f++ )
        {
            facet_active_->set_value( f, !facets.is_facet_isolated( f ) );
        }
        for ( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
        {
            if ( is_tetrahedron_active( t ) )
            {
                continue;
            }
            for ( const auto& vertices :
                  solid_.polyhedron_facets_vertices( t ) )
            {
                // The list includes t itself, which is inactive and so does not count. A facet
                // between replaced tetrahedron 0 and active tetrahedron 5 keeps its true value,
                // while one between two replaced tetrahedra becomes false. The latter is met
                // twice, harmlessly, as the same value is written again.
                const auto users =
                  solid_.polyhedra_from_facet_vertices( vertices );
                if ( std::none_of( users.begin(),
                                   users.end(),
                                   [this]( const PolyhedronFacet& user ) {
                                       return is_tetrahedron_active(
                                         user.polyhedron_id );
                                   } ) )
                {
                    facet_active_->set_value(
                      facets.facet_from_vertices( vertices ).value(), false );
                }
            }
        }
    }

    // With facets disabled there is nothing to flag and the call is ignored, which lets edits
    // retire facets without testing for them. tag_facet_active() has no such exit and throws if
    // the flags do not exist yet.
    void TetrahedralSolidModifier::Impl::tag_facet_inactive( index_t facet )
    {
        if ( !solid_.are_facets_enabled() )
        {
            return;
        }
        ensure_facet_active_attribute();
        facet_active_->set_value( facet, false );
    }

    void TetrahedralSolidModifier::Impl::tag_facet_active( index_t facet )
    {
        ensure_facet_active_attribute();
        facet_active_->set_value( facet, true );
    }

    // The vertex must already have its coordinates, since the weights are computed from its stored
    // position. A vertex a quarter of the way from the first end to the second gets weights 0.75
    // and 0.25.
    void TetrahedralSolidModifier::Impl::interpolate_vertex_attribute_from_edge(
      const std::array< index_t, 2 >& edge_vertices,
      index_t vertex )
    {
        auto& manager = solid_.vertex_attribute_manager();
        // Skips the geometry when no attribute could receive a value.
        if ( !manager.has_interpolable_attributes() )
        {
            return;
        }
        const auto lambdas = safe_segment_barycentric_coordinates(
          solid_.point( vertex ),
          Segment< 3 >{ solid_.point( edge_vertices[0] ),
                        solid_.point( edge_vertices[1] ) } );
        manager.interpolate_attribute_value(
          { { edge_vertices[0], edge_vertices[1] },
            { lambdas[0], lambdas[1] } },
          vertex );
    }

    // Same scheme as for an edge with three weights: at the barycentre each corner contributes one
    // third. The weights must stay in the order of triangle_vertices, as indices and weights are
    // paired by position.
    void
    TetrahedralSolidModifier::Impl::interpolate_vertex_attribute_from_triangle(
      const std::array< index_t, 3 >& triangle_vertices,
      index_t vertex )
    {
        auto& manager = solid_.vertex_attribute_manager();
        if ( !manager.has_interpolable_attributes() )
        {
            return;
        }
        const auto lambdas = safe_triangle_barycentric_coordinates(
          solid_.point( vertex ),
          Triangle< 3 >{ solid_.point( triangle_vertices[0] ),
                         solid_.point( triangle_vertices[1] ),
                         solid_.point( triangle_vertices[2] ) } );
        manager.interpolate_attribute_value(
          { { triangle_vertices[0],
              triangle_vertices[1],
              triangle_vertices[2] },
            { lambdas[0], lambdas[1], lambdas[2] } },
          vertex );
    }

    // Takes the position as a parameter instead of reading it from the vertex, because
    // move_vertex_with_attribute_interpolation() calls it before the vertex has moved. There is no
    // test for interpolable attributes here; that caller makes it beforehand.
    void TetrahedralSolidModifier::Impl::
      interpolate_vertex_attribute_from_tetrahedron( index_t tetrahedron,
                                                     const Point< 3 >& point,
                                                     index_t vertex )
    {
        const auto lambdas = safe_tetrahedron_barycentric_coordinates(
          point, solid_.tetrahedron( tetrahedron ) );
        const auto vertices = solid_.polyhedron_vertices( tetrahedron );
        AttributeLinearInterpolation interpolation;
        interpolation.indices.assign( vertices.begin(), vertices.end() );
        interpolation.lambdas.assign( lambdas.begin(), lambdas.end() );
        solid_.vertex_attribute_manager().interpolate_attribute_value(
          interpolation, vertex );
    }

    index_t TetrahedralSolidModifier::Impl::create_edge_vertex(
      const std::array< index_t, 2 >& edge_vertices,
      const Point< 3 >& point )
    {
        // The point has to exist before interpolation, which both reads its stored position and
        // writes to its attribute slot.
        const auto vertex = builder_.create_point( point );
        interpolate_vertex_attribute_from_edge( edge_vertices, vertex );
        return vertex;
    }

    // Joins three tetrahedra in a ring, where next and previous are the local facets through which
    // each one meets its neighbours. The same two local indices apply to all three, so they must
    // have been built with matching vertex order.
    void TetrahedralSolidModifier::Impl::link_cycle(
      const std::array< index_t, 3 >& tetrahedra,
      local_index_t next,
      local_index_t previous )
    {
        // Both directions are written, so the links are mutual: for i = 2, next leads to
        // tetrahedra[0] and previous to tetrahedra[1], while tetrahedra[0] points back to
        // tetrahedra[2] through previous.
        for ( const local_index_t i : { 0, 1, 2 } )
        {
            builder_.set_polyhedron_adjacent( { tetrahedra[i], next },
                                              tetrahedra[( i + 1 ) % 3] );
            builder_.set_polyhedron_adjacent( { tetrahedra[i], previous },
                                              tetrahedra[( i + 2 ) % 3] );
        }
    }

    // Gives the vertex the attribute values found at its destination, taken from the nearest
    // tetrahedron around it, then moves it. An isolated vertex has no tetrahedron to interpolate
    // from and is just moved.
    void
    TetrahedralSolidModifier::Impl::move_vertex_with_attribute_interpolation(
      index_t vertex,
      const Point< 3 >& point )
    {
        auto& manager = solid_.vertex_attribute_manager();
        if ( !solid_.is_vertex_isolated( vertex ) &&
             manager.has_interpolable_attributes() )
        {
            // The target may lie outside all the tetrahedra around the vertex, so the closest one
            // is chosen instead of requiring one that contains it.
            const auto best = detail::nearest_element(
              solid_.polyhedra_around_vertex( vertex ),
              []( const PolyhedronVertex& around )
              { return around.polyhedron_id; },
              [&]( index_t tetrahedron )
              {
                  return point_tetrahedron_distance(
                    point, solid_.tetrahedron( tetrahedron ) );
              } );
            if ( best != NO_ID )
            {
                interpolate_vertex_attribute_from_tetrahedron(
                  best, point, vertex );
            }
        }
        // Must come after the interpolation. Once moved, the vertex would be a corner lying
        // exactly at the point, with weight 1, and its attributes would keep their old values.
        builder_.set_point( vertex, point );
    }

    // Returns the two local vertices not in {a, b}, in an order that depends on the direction of
    // the edge. In each table entry the edge followed by its opposite is an odd permutation of 0,
    // 1, 2, 3, so tetrahedra built from the result get a consistent orientation.
    TetrahedralSolidModifier::Impl::LocalEdge
    TetrahedralSolidModifier::Impl::opposite_edge( local_index_t a,
                                                   local_index_t b ) const
    {
        if ( a < b )
        {
            return opposite_edges_.at( { a, b } );
        }
        // Only ascending pairs are stored. Reversing both edges preserves the orientation: {0, 1}
        // gives {3, 2}, so {1, 0} gives {2, 3}. Equal arguments also come here and match no entry.
        const auto& opposite = opposite_edges_.at( { b, a } );
        return { opposite[1], opposite[0] };
    }

    // Deletes the inactive tetrahedra and returns the mapping from the builder. Tetrahedron
    // indices held from before the call must go through that mapping.
    std::vector< index_t > TetrahedralSolidModifier::Impl::clean_tetrahedra()
    {
        const auto nb_tetrahedra = solid_.nb_polyhedra();
        std::vector< bool > to_delete( nb_tetrahedra );
        for ( index_t t = 0; t < nb_tetrahedra; t++ )
        {
            to_delete[t] = !is_tetrahedron_active( t );
        }
        auto mapping = builder_.delete_polyhedra( to_delete );
        // Deletion renumbers the tetrahedra, so uses recorded with the former indices no longer
        // apply.
        vertex_uses_.reset();
        // The count is read again because it has shrunk since nb_tetrahedra was taken.
        for ( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
        {
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                const auto vertex = solid_.polyhedron_vertex( { t, v } );
                // A kept tetrahedron can use a vertex that has no tetrahedron associated with it.
                // The first corner found repairs this; otherwise clean_vertices() would delete a
                // vertex still in use. Once associated, the vertex is no longer isolated and later
                // corners leave it alone.
                if ( solid_.is_vertex_isolated( vertex ) )
                {
                    builder_.associate_polyhedron_vertex_to_vertex( { t, v },
                                                                    vertex );
                }
            }
        }
        return mapping;
    }

    // Removes only vertices with no associated tetrahedron, so it relies on the associations
    // restored by clean_tetrahedra(). The recorded uses are dropped first, as vertex indices are
    // about to change.
    std::vector< index_t > TetrahedralSolidModifier::Impl::clean_vertices()
    {
        vertex_uses_.reset();
        return builder_.delete_isolated_vertices();
    }

    std::vector< index_t > TetrahedralSolidModifier::Impl::clean_edges()
    {
        // An empty mapping is how a caller sees that edges are disabled and nothing was
        // renumbered.
        if ( !solid_.are_edges_enabled() )
        {
            return {};
        }
        return builder_.edges_builder().delete_isolated_edges();
    }

    std::vector< index_t > TetrahedralSolidModifier::Impl::clean_facets()
    {
        if ( !solid_.are_facets_enabled() )
        {
            return {};
        }
        return builder_.facets_builder().delete_isolated_facets();
    }

    TetrahedralSolidModifier::TetrahedralSolidModifier(
      const TetrahedralSolid< 3 >& solid,
      TetrahedralSolidBuilder< 3 >& builder )
      : impl_{ std::make_unique< Impl >( solid, builder ) }
    {
    }

    // Builds from the general vertex set types. The reference casts throw std::bad_cast when
    // either object is not a three-dimensional tetrahedral one, before any attribute is created on
    // the solid.
    TetrahedralSolidModifier::TetrahedralSolidModifier(
      const VertexSet& solid,
      VertexSetBuilder& builder,
      MeshModifierFactoryKey /*key*/ )
    {
        auto& solid_builder =
          dynamic_cast< TetrahedralSolidBuilder< 3 >& >( builder );
        const auto& tetrahedral_solid =
          dynamic_cast< const TetrahedralSolid< 3 >& >( solid );
        impl_ = std::make_unique< Impl >( tetrahedral_solid, solid_builder );
    }

    // The base constructor takes only the base part of other, so reading other.impl_ afterwards is
    // valid. other is left with a null impl_ and can then only be assigned to or destroyed, as the
    // other methods dereference it.
    TetrahedralSolidModifier::TetrahedralSolidModifier(
      TetrahedralSolidModifier&& other ) noexcept
      : VerticesModifier( std::move( other ) )
      , impl_{ std::move( other.impl_ ) }
    {
    }

    TetrahedralSolidModifier& TetrahedralSolidModifier::operator=(
      TetrahedralSolidModifier&& other ) noexcept
    {
        // Without this test, self-assignment would move impl_ out and leave the object empty.
        if ( this == &other )
        {
            return *this;
        }
        VerticesModifier::operator=( std::move( other ) );
        // The old Impl is kept alive until the function returns, so its destructor runs after the
        // handover. Assigning over impl_ directly would destroy it at once and delete attributes
        // the incoming Impl may share.
        auto previous = std::move( impl_ );
        impl_ = std::move( other.impl_ );
        // Either can be null after an earlier move. If only the incoming one is null, the previous
        // Impl deletes its attributes as usual.
        if ( previous && impl_ )
        {
            previous->hand_attributes_over( *impl_ );
        }
        return *this;
    }

    // Defaulted here and not in the class, because std::unique_ptr needs the complete Impl type to
    // destroy it.
    TetrahedralSolidModifier::~TetrahedralSolidModifier() = default;

    const TetrahedralSolid< 3 >& TetrahedralSolidModifier::solid() const
    {
        return impl_->solid();
    }

    TetrahedralSolidBuilder< 3 >& TetrahedralSolidModifier::builder()
    {
        return impl_->builder();
    }

    bool TetrahedralSolidModifier::is_tetrahedron_active(
      index_t tetrahedron ) const
    {
        return impl_->is_tetrahedron_active( tetrahedron );
    }

    bool TetrahedralSolidModifier::is_facet_active( index_t facet ) const
    {
        return impl_->is_facet_active( facet );
    }

    auto TetrahedralSolidModifier::split_tetrahedron( index_t tetrahedron,
                                                      const Point< 3 >& point )
      -> SolidSplitInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::split_tetrahedron";
        impl_->check_tetrahedron( OPERATION, tetrahedron );
        detail::check_edit_point( OPERATION, point );
        // A copy of the point is passed on, here and in the other edits, because the caller may
        // give a reference to a vertex of this very solid, whose coordinates the edit can move or
        // reallocate.
        return impl_->split_tetrahedron( tetrahedron, Point< 3 >{ point } );
    }

    auto TetrahedralSolidModifier::split_facet( index_t facet,
                                                const Point< 3 >& point )
      -> SolidSplitFacetInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::split_facet";
        // An index needs its own check, as it says nothing of which tetrahedra hold the facet; the
        // other overload names the tetrahedron directly.
        impl_->check_facet_index( OPERATION, facet );
        detail::check_edit_point( OPERATION, point );
        return impl_->split_facet( facet, Point< 3 >{ point } );
    }

    auto TetrahedralSolidModifier::split_facet( const PolyhedronFacet& facet,
                                                const Point< 3 >& point )
      -> SolidSplitFacetInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::split_facet";
        impl_->check_facet( OPERATION, facet );
        detail::check_edit_point( OPERATION, point );
        return impl_->split_facet( facet, Point< 3 >{ point } );
    }

    auto TetrahedralSolidModifier::split_edge( index_t edge,
                                               const Point< 3 >& point )
      -> SolidSplitEdgeInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::split_edge";
        impl_->check_edge_index( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        return impl_->split_edge( edge, Point< 3 >{ point } );
    }

    auto TetrahedralSolidModifier::split_edge( const PolyhedronFacetEdge& edge,
                                               const Point< 3 >& point )
      -> SolidSplitEdgeInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::split_edge";
        impl_->check_facet_edge( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        return impl_->split_edge( edge, Point< 3 >{ point } );
    }

    auto TetrahedralSolidModifier::collapse_edge(
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point ) -> SolidCollapseEdgeInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::collapse_edge";
        impl_->check_facet_edge( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        return impl_->collapse_edge( *this, edge, Point< 3 >{ point } );
    }

    auto TetrahedralSolidModifier::collapse_edge( index_t edge,
                                                  const Point< 3 >& point )
      -> SolidCollapseEdgeInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::collapse_edge";
        impl_->check_edge_index( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        return impl_->collapse_edge( *this, edge, Point< 3 >{ point } );
    }

    // Variant for callers that already have the tetrahedra around both ends and want to avoid a
    // second search. The lists are checked against the edge's vertices before use, and errors name
    // collapse_edge as the operation.
    auto TetrahedralSolidModifier::collapse_edge_around_ends(
      index_t edge,
      const Point< 3 >& point,
      const std::array< PolyhedraAroundVertex, 2 >& around_ends )
      -> SolidCollapseEdgeInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::collapse_edge";
        impl_->check_edge_index( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        impl_->check_collapse_edge_ends(
          OPERATION, solid().edges().edge_vertices( edge ), around_ends );
        return impl_->collapse_edge(
          *this, edge, Point< 3 >{ point }, around_ends );
    }

    // Runs the examination of the edge's ends for its refusals alone and drops the result, so a
    // caller can test a collapse without changing the solid.
    void TetrahedralSolidModifier::check_collapse_edge_ends(
      const PolyhedronFacetEdge& edge )
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidModifier::collapse_edge";
        impl_->check_facet_edge( OPERATION, edge );
        (void)impl_->collapse_edge_ends(
          OPERATION, solid().polyhedron_facet_edge_vertices( edge ) );
    }

    auto TetrahedralSolidModifier::swap_facet( const PolyhedronFacet& facet )
      -> SolidSwapFacetInfo
    {
        impl_->check_facet( "TetrahedralSolidModifier::swap_facet", facet );
        return impl_->swap_facet( facet );
    }

    auto TetrahedralSolidModifier::swap_edge( const PolyhedronFacetEdge& edge,
                                              index_t apex )
      -> SolidSwapEdgeInfo
    {
        static constexpr auto OPERATION = "TetrahedralSolidModifier::swap_edge";
        // The edge is checked before apex, so when both are wrong the edge is the one reported.
        impl_->check_facet_edge( OPERATION, edge );
        impl_->check_vertex( OPERATION, apex );
        return impl_->swap_edge( edge, apex );
    }

    auto TetrahedralSolidModifier::remove_double_adjacency(
      const PolyhedronFacetEdge& edge ) -> SolidRemoveMultipleAdjacencyInfo
    {
        impl_->check_double_adjacency(
          "TetrahedralSolidModifier::remove_double_adjacency", edge );
        return impl_->remove_double_adjacency( edge );
    }

    auto TetrahedralSolidModifier::remove_triple_adjacency(
      const PolyhedronVertex& vertex ) -> SolidRemoveMultipleAdjacencyInfo
    {
        impl_->check_triple_adjacency(
          "TetrahedralSolidModifier::remove_triple_adjacency", vertex );
        return impl_->remove_triple_adjacency( vertex );
    }

    void TetrahedralSolidModifier::move_point( index_t vertex,
                                               const Point< 3 >& point )
    {
        static constexpr auto OPERATION = "TetrahedralSolidModifier::move_point";
        impl_->check_vertex( OPERATION, vertex );
        detail::check_edit_point( OPERATION, point );
        impl_->move_vertex_with_attribute_interpolation( vertex,
                                                         Point< 3 >{ point } );
    }

    std::vector< index_t > TetrahedralSolidModifier::clean_tetrahedra()
    {
        return impl_->clean_tetrahedra();
    }

    // The Impl renumbers the vertices first, then the base class cleans its own state. Calling the
    // Impl's method alone would leave out that second step.
    std::vector< index_t > TetrahedralSolidModifier::clean_vertices()
    {
        auto mapping = impl_->clean_vertices();
        clean_vertices_modifier();
        return mapping;
    }

    std::vector< index_t > TetrahedralSolidModifier::clean_edges()
    {
        return impl_->clean_edges();
    }

    std::vector< index_t > TetrahedralSolidModifier::clean_facets()
    {
        return impl_->clean_facets();
    }

    auto TetrahedralSolidModifier::clean() -> CleanMappings
    {
        CleanMappings mappings;
        // Tetrahedra go first: removing the inactive ones is what isolates the edges, facets and
        // vertices they alone used.
        mappings.tetrahedra = clean_tetrahedra();
        // Edges and facets are isolated when no tetrahedron uses them,
        // whatever the vertices: deleting them first leaves the vertex
        // renumbering only the ones kept, with the same result.
        mappings.edges = clean_edges();
        mappings.facets = clean_facets();
        mappings.vertices = clean_vertices();
        return mappings;
    }

    // Sizes the lists for an edge surrounded by nb_tetrahedra tetrahedra, with every slot set to
    // NO_ID. For three tetrahedra this gives 3 per side, 3 new facets, 6 facets per side and 6 new
    // edges. Lists for disabled edges or facets stay empty, as do the edge lists of both sides,
    // which are not sized here.
    TetrahedralSolidModifier::SolidSplitEdgeInfo::SolidSplitEdgeInfo(
      index_t nb_tetrahedra,
      bool edges_enabled,
      bool facets_enabled )
      : new_vertex{ NO_ID }
    {
        const Mapping< index_t > none{ NO_ID, NO_ID };
        start_side.tetrahedra.assign( nb_tetrahedra, none );
        end_side.tetrahedra.assign( nb_tetrahedra, none );
        if ( facets_enabled )
        {
            new_facets.assign( nb_tetrahedra, none );
            start_side.facets.assign( 2 * nb_tetrahedra, none );
            end_side.facets.assign( 2 * nb_tetrahedra, none );
        }
        if ( edges_enabled )
        {
            new_edges.assign( 2 * nb_tetrahedra, none );
        }
    }

    // Flattens the two sides into single lists, start side first, then end side, then what the
    // split created. With three tetrahedra and facets enabled this gives 6 tetrahedra and 6 + 6 +
    // 3 = 15 facets. The side of each piece can no longer be read from the result except by its
    // position.
    TetrahedralSolidModifier::SolidSplitInfo::SolidSplitInfo(
      SolidSplitEdgeInfo&& info )
      : new_vertex{ info.new_vertex }
    {
        const auto append = []( Mappings& to, const auto& from )
        { to.insert( to.end(), from.begin(), from.end() ); };
        append( tetrahedra, info.start_side.tetrahedra );
        append( tetrahedra, info.end_side.tetrahedra );
        append( facets, info.start_side.facets );
        append( facets, info.end_side.facets );
        append( facets, info.new_facets );
        append( edges, info.start_side.edges );
        append( edges, info.end_side.edges );
        append( edges, info.new_edges );
    }
} // namespace quarn
