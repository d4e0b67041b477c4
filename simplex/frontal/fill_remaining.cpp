/*
 * Collapses the edges of a leftover region that have an unlocked end, then tells which remeshed
 * vertex each surviving vertex stands for. Construction checks the region and stores each locked
 * vertex's own index in the "locks" attribute. Two stages share collapse_pass: validated passes
 * repeated until nothing changes, then one pass along the border. collapse_edge hands the lock on
 * to the merged vertex, so the original index is still there after the surface is cleaned, when
 * compute_mapping needs it.
 */
#include <common/modifier/detail/surface_collapse_topology.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <kernova/basic/exception.h>
#include <optional>
#include <simplex/frontal/detail/fill_remaining_impl.h>

namespace
{
    /// The region's surface, once the region is checked.
    template< quarn::index_t dimension >
    quarn::TriangulatedSurface< dimension >& checked_fill_region(
      quarn::internal::RemainingSurface< dimension >& region )
    {
        // Runs inside the constructor's initialiser list, so a refused region throws before the
        // "locks" attribute is created on its surface.
        if ( !region.surface )
        {
            throw quarn::KernovaException(
              "[FillRemaining] The region has no surface" );
        }
        // The constructor reads one entry per vertex index and compute_mapping comes back to the
        // same indices; a shorter list would be read past its end.
        if ( region.remeshed_vertices.size() != region.surface->nb_vertices() )
        {
            throw quarn::KernovaException(
              "[FillRemaining] The region has ",
              region.remeshed_vertices.size(),
              " remeshed vertex entries for the ",
              region.surface->nb_vertices(), " vertices of its surface" );
        }
        return *region.surface;
    }

    // Overload resolution on the surface type picks the 2D or the 3D test, so
    // is_collapse_edge_valid needs no branch on the dimension.
    bool fill_pair_valid( const quarn::TriangulatedSurface< 2 >& surface,
                          const std::array< quarn::index_t, 2 >& vertices,
                          const quarn::Point< 2 >& point )
    {
        return quarn::is_vertex_pair_collapse_valid_2d( surface, vertices, point );
    }

    bool fill_pair_valid( const quarn::TriangulatedSurface< 3 >& surface,
                          const std::array< quarn::index_t, 2 >& vertices,
                          const quarn::Point< 3 >& point )
    {
        return quarn::is_vertex_pair_collapse_valid_3d( surface, vertices, point );
    }
} // namespace

namespace quarn::internal
{
    template< index_t dimension >
    FillRemaining< dimension >::Impl::Impl( RemainingSurface< dimension >& region )
      : remaining( region )
      , surface( checked_fill_region( region ) )
      , builder( TriangulatedSurfaceBuilder< dimension >::create(
          *region.surface ) )
      , modifier( surface, *builder )
      , locks( surface.vertex_attribute_manager()
                 .template find_or_create_attribute< VariableAttribute, index_t >(
                   "locks", NO_ID, AttributeProperties{} ) )
    {
        for ( index_t v = 0; v < surface.nb_vertices(); ++v )
        {
            if ( remaining.remeshed_vertices[v] != NO_ID )
            {
                // The value is the vertex's index before any collapse, not its remeshed vertex:
                // vertex 3 standing for 103 stores 3. Free vertices keep the default NO_ID.
                locks->set_value( v, v );
            }
        }
    }

    template< index_t dimension >
    FillRemaining< dimension >::Impl::~Impl()
    {
        // The handle is released before its attribute is deleted. The surface is still used here,
        // which is why the region must outlive this object.
        locks.reset();
        surface.vertex_attribute_manager().delete_attribute( "locks" );
    }

    template< index_t dimension >
    absl::FixedArray< index_t > FillRemaining< dimension >::Impl::fill()
    {
        // The order matters: the border pass deals with what the validated passes left, and the
        // mapping is sized on the vertices that remain after cleaning.
        collapse_surface();
        ensure_conformity();
        return compute_mapping();
    }

    template< index_t dimension >
    bool FillRemaining< dimension >::Impl::does_collapse_edge_remove_lock_vertex(
      const PolygonEdge& edge ) const
    {
        // Edge e joins corners e and e + 1, so the corner facing it is e + 2 modulo 3: for edge 1
        // that is corner 0.
        const auto opposite = surface.polygon_vertex(
          { edge.polygon_id,
            static_cast< local_index_t >( ( edge.edge_id + 2 ) % 3 ) } );
        // Collapsing the edge removes this triangle. If it is the only one around the opposite
        // vertex, a locked vertex would be left without a triangle.
        return is_locked( opposite ) &&
               surface.polygons_around_vertex( opposite ).size() <= 1;
    }

    template< index_t dimension >
    bool FillRemaining< dimension >::Impl::is_collapse_edge_valid(
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        if ( !fill_pair_valid( surface, surface.polygon_edge_vertices( edge ),
                               point ) ||
             does_collapse_edge_remove_lock_vertex( edge ) )
        {
            return false;
        }
        // An inner edge takes the triangle on its other side with it, so the corner facing it
        // there needs the same test; a border edge has no such side.
        if ( const auto adjacent = surface.polygon_adjacent_edge( edge ) )
        {
            if ( does_collapse_edge_remove_lock_vertex( adjacent.value() ) )
            {
                return false;
            }
        }
        return !modifier.is_collapse_edge_end_pinched( edge );
    }

    template< index_t dimension >
    void FillRemaining< dimension >::Impl::collapse_edge(
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        const auto info = modifier.collapse_edge( edge, point );
        const auto& mapping = info.vertex_mapping;
        // At most one end is locked when called from collapse_pass, so no lock overwrites another.
        // With both ends free nothing is written.
        for ( const auto old_vertex : mapping.old_elements )
        {
            if ( is_locked( old_vertex ) )
            {
                locks->set_value( mapping.new_element, locks->value( old_vertex ) );
            }
        }
    }

    // Offers the edges of each active triangle to the callback until one is settled. An empty
    // answer moves on to the next edge, false leaves the triangle without counting a change, and
    // true reports a collapse.
    template< index_t dimension >
    template< typename Collapse >
    bool FillRemaining< dimension >::Impl::collapse_pass( const Collapse& collapse )
    {
        bool collapsed = false;
        // The bound is read once: triangles appended by a collapse wait for a later pass, while
        // those it deactivated are skipped below.
        const auto nb_polygons = surface.nb_polygons();
        for ( index_t t = 0; t < nb_polygons; ++t )
        {
            if ( !modifier.is_triangle_active( t ) )
            {
                continue;
            }
            for ( const local_index_t e : { 0, 1, 2 } )
            {
                const PolygonEdge edge{ t, e };
                const auto [a, b] = surface.polygon_edge_vertices( edge );
                if ( is_locked( a ) && is_locked( b ) )
                {
                    continue;
                }
                // Onto the locked vertex, else onto the second one.
                const auto target = surface.point( is_locked( a ) ? a : b );
                if ( const auto done = collapse( edge, target ) )
                {
                    collapsed = collapsed || done.value();
                    break;
                }
            }
        }
        return collapsed;
    }

    template< index_t dimension >
    void FillRemaining< dimension >::Impl::collapse_surface()
    {
        // A collapse changes the triangles around it and can make an edge refused earlier valid,
        // hence the repetition. The last pass is the one that collapses nothing.
        while ( collapse_pass(
          [this]( const PolygonEdge& edge,
                  const Point< dimension >& target ) -> std::optional< bool >
          {
              if ( !is_collapse_edge_valid( edge, target ) )
              {
                  return std::nullopt;
              }
              collapse_edge( edge, target );
              return true;
          } ) )
        {
        }
    }

    template< index_t dimension >
    void FillRemaining< dimension >::Impl::ensure_conformity()
    {
        collapse_pass(
          [this]( const PolygonEdge& edge,
                  const Point< dimension >& target ) -> std::optional< bool >
          {
              if ( !surface.is_edge_on_border( edge ) )
              {
                  return std::nullopt;
              }
              // A pinched end, or ends sharing a neighbour besides the
              // corners opposite the edge (two triangles would fold onto
              // each other, one repeating a vertex), keep the free vertex.
              if ( modifier.is_collapse_edge_end_pinched( edge ) ||
                   quarn::detail::is_collapse_link_blocking( surface, edge ) )
              {
                  // Answering false rather than nullopt also leaves the triangle's remaining edges
                  // untried in this pass.
                  return false;
              }
              collapse_edge( edge, target );
              return true;
          } );
        // Cleaning can renumber vertices, so indices taken earlier no longer hold; the locks
        // follow their vertices as an attribute.
        modifier.clean();
    }

    template< index_t dimension >
    absl::FixedArray< index_t >
      FillRemaining< dimension >::Impl::compute_mapping() const
    {
        absl::FixedArray< index_t > mapping( surface.nb_vertices(), NO_ID );
        for ( index_t v = 0; v < surface.nb_vertices(); ++v )
        {
            const auto lock = locks->value( v );
            if ( lock != NO_ID )
            {
                // The lock indexes the region as it was given: if old vertex 3 is now vertex 2,
                // mapping[2] takes remeshed_vertices[3].
                mapping[v] = remaining.remeshed_vertices[lock];
            }
        }
        return mapping;
    }

    template< index_t dimension >
    FillRemaining< dimension >::FillRemaining(
      RemainingSurface< dimension >& remaining )
      : impl_( std::make_unique< Impl >( remaining ) )
    {
    }

    // Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
    template< index_t dimension >
    FillRemaining< dimension >::~FillRemaining() = default;

    template< index_t dimension >
    absl::FixedArray< index_t > FillRemaining< dimension >::fill()
    {
        return impl_->fill();
    }

    // The template bodies live in this source file, so other sources can link only against the
    // dimensions instantiated here.
    template class FillRemaining< 2 >;
    template class FillRemaining< 3 >;
} // namespace quarn::internal
