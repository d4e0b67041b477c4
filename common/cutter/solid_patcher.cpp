/*
 * Grows a triangulated surface over a solid by pushing a front of directed edges forward, each
 * surface vertex remembering the solid vertex or edge it came from. The front is seeded with
 * initialize_front_edge; move_front_forward then puts a triangle on a known front edge and
 * registers the two edges it opens. Front edges are looked up by their ordered pair of surface
 * vertices and lead to a slot holding what lies on either side. When an edge turns up in the
 * opposite direction, that slot is completed and the two triangles become neighbours. The public
 * class forwards to a hidden implementation that owns the surface and the lookup tables.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <common/cutter/solid_patcher.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;

    using PatchEdge = std::array< index_t, 2 >;

    // Needs at least two ids and keeps their order, because (a, b) and (b, a) are different front
    // edges.
    PatchEdge to_patch_edge( absl::Span< const index_t > patch_edge )
    {
        return { patch_edge[0], patch_edge[1] };
    }

    // Gives one key per triangle whatever its starting vertex or orientation: {7, 2, 5} and {5, 2,
    // 7} both become {2, 5, 7}. The argument is a copy, so the caller's order is untouched.
    std::array< index_t, 3 > sorted( std::array< index_t, 3 > vertices )
    {
        std::sort( vertices.begin(), vertices.end() );
        return vertices;
    }
} // namespace

namespace quarn
{
    // The solid vertex is looked up only when the position is one of the edge's ends; otherwise
    // the vertex member keeps its default.
    SolidPatch::SolidPatch( const SolidMesh< 3 >& solid,
                            index_t edge,
                            POSITION edge_position )
      : position( edge_position ), id( edge )
    {
        if ( is_edge_vertex() )
        {
            vertex = solid.edges().edge_vertices( edge )[get_vertex_index()];
        }
    }

    // Two edges are compared by id alone, without their position. In the other cases both must be
    // vertices and name the same solid vertex.
    bool SolidPatch::are_same_paths( const SolidPatch& other ) const
    {
        if ( is_edge() && other.is_edge() )
        {
            return id == other.id;
        }
        return is_vertex() && other.is_vertex() && vertex == other.vertex;
    }

    // Gives NO_ID for a position other than the two ends, so the result can serve as an index only
    // after that has been ruled out.
    index_t SolidPatch::get_vertex_index() const
    {
        if ( position == POSITION::vertex0 )
        {
            return 0;
        }
        if ( position == POSITION::vertex1 )
        {
            return 1;
        }
        return NO_ID;
    }

    // A side index found in either front map points into front_sides_, which only grows, so an
    // index once handed out stays valid.
    class SolidPatcher::Impl
    {
    public:
        Impl()
          : patch_( TriangulatedSurface< 3 >::create() )
          , builder_( TriangulatedSurfaceBuilder< 3 >::create( *patch_ ) )
          , patch_attribute_(
              patch_->vertex_attribute_manager()
                .find_or_create_attribute< VariableAttribute, SolidPatch >(
                  "patch", SolidPatch{} ) )
        {
        }

        const TriangulatedSurface< 3 >& patch() const { return *patch_; }

        SolidPatch solid_patch( index_t patch_vertex ) const
        {
            return patch_attribute_->value( patch_vertex );
        }

        // Entries are not removed when a triangle is built on the edge, so finding one does not
        // mean the edge is still open; skip() tells that.
        std::optional< FrontEdgeInfo > front_edge(
          const PatchEdge& patch_edge ) const
        {
            const auto found = front_edges_.find( patch_edge );
            if ( found == front_edges_.end() )
            {
                return std::nullopt;
            }
            return found->second;
        }

        // True for the ends of seeded edges and for the vertices reached by moving the front. A
        // solid vertex that merely received a patch vertex through
        // find_or_create_patch_vertex_from_vertex is not counted.
        bool is_vertex_in_patch( index_t solid_vertex ) const
        {
            return patch_solid_vertices_.contains( solid_vertex );
        }

        bool is_facet_in_patch(
          const std::array< index_t, 3 >& patch_vertices ) const
        {
            return patch_triangles_.contains( sorted( patch_vertices ) );
        }

        // Looks up without creating, unlike the find_or_create methods.
        std::optional< index_t > patch_vertex_id( index_t solid_vertex ) const
        {
            const auto found = solid_vertex_to_patch_.find( solid_vertex );
            if ( found == solid_vertex_to_patch_.end() )
            {
                return std::nullopt;
            }
            return found->second;
        }

        // Seeds the front with a solid edge. If its ends become patch vertices 0 and 1, the
        // directed edge is (0, 1) when along_edge is set and (1, 0) otherwise.
        PatchEdge initialize_front_edge(
          const PatchFrontEdge& front_edge,
          const std::array< index_t, 2 >& edge_vertices )
        {
            const auto p0 =
              find_or_create_patch_vertex_from_vertex( edge_vertices[0] );
            const auto p1 =
              find_or_create_patch_vertex_from_vertex( edge_vertices[1] );
            const PatchEdge edge = front_edge.along_edge ? PatchEdge{ p0, p1 }
                                                         : PatchEdge{ p1, p0 };
            const auto reverse = front_edge_indices_.find( PatchEdge{ edge[1], edge[0] } );
            if ( reverse != front_edge_indices_.end() )
            {
                // The edge is already on the front in the other direction. NO_ID - 1 stands for no
                // triangle but differs from NO_ID, so skip() now answers true for the earlier edge
                // and it is not advanced.
                front_sides_.at( reverse->second ).second.polygon_id =
                  NO_ID - 1;
                return edge;
            }
            // Taken before the slot is added, so with 3 slots present the new one gets index 3.
            const auto side = static_cast< index_t >( front_sides_.size() );
            // Seeding the same direction twice keeps the first entry, and with it the side index
            // where a triangle may already be recorded.
            front_edges_.try_emplace(
              edge, FrontEdgeInfo{ front_edge.edge, edge[0], edge[1], side } );
            front_edge_indices_.try_emplace( edge, side );
            front_sides_.emplace_back();
            patch_solid_vertices_.insert( edge_vertices[0] );
            patch_solid_vertices_.insert( edge_vertices[1] );
            return edge;
        }

        // True once the far side of the edge is taken, either by a triangle or by the mark left
        // when it was seeded in both directions. The edge must be registered in this very
        // direction, or value() throws.
        bool skip( const PatchEdge& patch_edge ) const
        {
            const auto info = front_edge( patch_edge );
            return front_sides_.at( info.value().side_index )
                     .second.polygon_id != NO_ID;
        }

        index_t find_or_create_patch_vertex_from_vertex( index_t solid_vertex )
        {
            // One lookup serves both the search and the insertion, NO_ID holding the place until
            // the vertex exists. The iterator stays usable because create_vertex does not touch
            // this map.
            const auto [found, inserted] =
              solid_vertex_to_patch_.try_emplace( solid_vertex, NO_ID );
            if ( inserted )
            {
                found->second = create_vertex( SolidPatch{ solid_vertex } );
            }
            return found->second;
        }

        index_t find_or_create_patch_vertex_from_edge(
          const SolidMesh< 3 >& solid,
          index_t solid_edge )
        {
            // Edges have a map of their own, so solid edge 5 and solid vertex 5 get different
            // patch vertices.
            const auto [found, inserted] =
              solid_edge_to_patch_.try_emplace( solid_edge, NO_ID );
            if ( inserted )
            {
                found->second = create_vertex(
                  SolidPatch{ solid, solid_edge, POSITION::inside } );
            }
            return found->second;
        }

        // With vertices edge[0], apex, edge[1], the local edges are 0 from edge[0] to the apex, 1
        // from the apex to edge[1], and 2 back along the front edge. move_front_forward depends on
        // this numbering. Adjacency is not set here.
        index_t create_patch_triangle( const PatchEdge& edge, index_t apex )
        {
            patch_triangles_.insert( sorted( { edge[0], apex, edge[1] } ) );
            return builder_->create_triangle( { edge[0], apex, edge[1] } );
        }

        void set_patch_triangle_info(
          std::pair< PolygonEdge, PolygonEdge >& sides,
          const PolygonEdge& front )
        {
            sides.second = front;
            // A seeded edge has no triangle behind it, so there is nothing to link and it stays a
            // border. Otherwise the link is set from both triangles, since each stores its own
            // neighbour.
            if ( sides.first.polygon_id != NO_ID )
            {
                builder_->set_polygon_adjacent(
                  sides.first, front.polygon_id );
                builder_->set_polygon_adjacent(
                  front, sides.first.polygon_id );
            }
        }

        // Here a, b and d are patch vertices, while c is the solid vertex of the new apex. Front
        // edge (3, 8) with d = 9 gives triangle {3, 9, 8} and replaces the edge by (3, 9) and (9,
        // 8).
        void move_front_forward( index_t a,
                                 index_t b,
                                 index_t c,
                                 index_t d,
                                 const SolidMesh< 3 >& solid )
        {
            const auto triangle = create_patch_triangle( { a, b }, d );
            // at() throws when this direction was never registered, so the edge must come from a
            // seed or an earlier move.
            const auto side = front_edges_.at( PatchEdge{ a, b } ).side_index;
            // Done before the new edges are registered, because adding slots may reallocate
            // front_sides_ and invalidate the reference passed here.
            set_patch_triangle_info(
              front_sides_.at( side ), PolygonEdge{ triangle, 2 } );
            patch_solid_vertices_.insert( c );
            register_front_edge( { a, d }, PolygonEdge{ triangle, 0 }, solid );
            register_front_edge( { d, b }, PolygonEdge{ triangle, 1 }, solid );
        }

    private:
        // Vertices are made only here, so that each one carries its solid patch in the attribute.
        index_t create_vertex( const SolidPatch& patch )
        {
            const auto vertex = builder_->create_vertex();
            patch_attribute_->set_value( vertex, patch );
            return vertex;
        }

        // Either closes the front against an existing opposite edge or opens a new front edge with
        // the given triangle behind it.
        void register_front_edge( const PatchEdge& edge,
                                  const PolygonEdge& behind,
                                  const SolidMesh< 3 >& solid )
        {
            // If a neighbouring triangle already opened (9, 3), registering (3, 9) fills that slot
            // and links the two triangles; no new front edge is added.
            const auto reverse = front_edge_indices_.find( PatchEdge{ edge[1], edge[0] } );
            if ( reverse != front_edge_indices_.end() )
            {
                set_patch_triangle_info(
                  front_sides_.at( reverse->second ), behind );
                return;
            }
            // Both ends must stand for solid vertices joined by an edge of the solid, otherwise
            // value() throws.
            const auto solid_edge =
              solid.edges()
                .edge_from_vertices( { solid_patch( edge[0] ).vertex,
                                       solid_patch( edge[1] ).vertex } )
                .value();
            const auto side = static_cast< index_t >( front_sides_.size() );
            front_sides_.emplace_back( behind, PolygonEdge{} );
            // Unlike seeding, this replaces an entry for the same direction, so the latest
            // triangle is the one found. Both maps must receive the same side index.
            front_edges_.insert_or_assign(
              edge, FrontEdgeInfo{ solid_edge, edge[0], edge[1], side } );
            front_edge_indices_.insert_or_assign( edge, side );
        }

    private:
        // The builder and the attribute are created from this surface, so it must stay declared
        // before them.
        std::unique_ptr< TriangulatedSurface< 3 > > patch_;
        std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder_;
        std::shared_ptr< VariableAttribute< SolidPatch > > patch_attribute_;
        absl::flat_hash_map< PatchEdge, FrontEdgeInfo > front_edges_;
        absl::flat_hash_map< PatchEdge, index_t > front_edge_indices_;
        // For each front edge, first is the triangle edge behind it and second the one ahead.
        // NO_ID as polygon means that the side is empty.
        std::vector< std::pair< PolygonEdge, PolygonEdge > > front_sides_;
        absl::flat_hash_map< index_t, index_t > solid_vertex_to_patch_;
        absl::flat_hash_map< index_t, index_t > solid_edge_to_patch_;
        absl::flat_hash_set< index_t > patch_solid_vertices_;
        /// Vertex triples of the patch triangles, sorted.
        absl::flat_hash_set< std::array< index_t, 3 > > patch_triangles_;
    };

    SolidPatcher::SolidPatcher() : impl_( std::make_unique< Impl >() ) {}

    // Defined here because destroying the unique_ptr needs the complete Impl type.
    SolidPatcher::~SolidPatcher() = default;

    // A moved-from patcher has no implementation left and can only be destroyed or assigned to;
    // the other methods would dereference null.
    SolidPatcher::SolidPatcher( SolidPatcher&& ) noexcept = default;

    SolidPatcher& SolidPatcher::operator=( SolidPatcher&& ) noexcept = default;

    // The surface is held on the heap, so this reference survives a move of the patcher and ends
    // with the object that then owns it.
    const TriangulatedSurface< 3 >& SolidPatcher::patch() const
    {
        return impl_->patch();
    }

    SolidPatch SolidPatcher::solid_patch( index_t patch_vertex ) const
    {
        return impl_->solid_patch( patch_vertex );
    }

    auto SolidPatcher::front_edge( absl::Span< const index_t > patch_edge ) const
      -> std::optional< FrontEdgeInfo >
    {
        return impl_->front_edge( to_patch_edge( patch_edge ) );
    }

    bool SolidPatcher::is_vertex_in_patch( index_t solid_vertex ) const
    {
        return impl_->is_vertex_in_patch( solid_vertex );
    }

    bool SolidPatcher::is_facet_in_patch(
      const std::array< index_t, 3 >& patch_vertices ) const
    {
        return impl_->is_facet_in_patch( patch_vertices );
    }

    std::optional< index_t > SolidPatcher::patch_vertex_id(
      index_t solid_vertex ) const
    {
        return impl_->patch_vertex_id( solid_vertex );
    }

    std::array< index_t, 2 > SolidPatcher::initialize_front_edge(
      const PatchFrontEdge& front_edge,
      const std::array< index_t, 2 >& edge_vertices )
    {
        return impl_->initialize_front_edge( front_edge, edge_vertices );
    }

    bool SolidPatcher::skip( absl::Span< const index_t > patch_edge ) const
    {
        return impl_->skip( to_patch_edge( patch_edge ) );
    }

    index_t SolidPatcher::find_or_create_patch_vertex_from_vertex(
      index_t solid_vertex )
    {
        return impl_->find_or_create_patch_vertex_from_vertex( solid_vertex );
    }

    index_t SolidPatcher::find_or_create_patch_vertex_from_edge(
      const SolidMesh< 3 >& solid,
      index_t solid_edge )
    {
        return impl_->find_or_create_patch_vertex_from_edge( solid, solid_edge );
    }

    // A vertex patch is looked up by its solid vertex, the others by their edge id. A vertex
    // created for an edge is recorded with position inside, whatever the position in the argument.
    index_t SolidPatcher::find_or_create_patch_vertex(
      const SolidMesh< 3 >& solid,
      const SolidPatch& patch )
    {
        if ( patch.is_vertex() )
        {
            return impl_->find_or_create_patch_vertex_from_vertex(
              patch.vertex );
        }
        return impl_->find_or_create_patch_vertex_from_edge( solid, patch.id );
    }

    // Adds the triangle alone, without touching the front; the caller links it through
    // set_patch_triangle_info if needed.
    index_t SolidPatcher::create_patch_triangle(
      const std::array< index_t, 2 >& edge,
      index_t apex )
    {
        return impl_->create_patch_triangle( edge, apex );
    }

    // The pair belongs to the caller and need not be one of the front's own slots.
    void SolidPatcher::set_patch_triangle_info(
      std::pair< PolygonEdge, PolygonEdge >& sides,
      const PolygonEdge& front )
    {
        impl_->set_patch_triangle_info( sides, front );
    }

    void SolidPatcher::move_front_forward( index_t a,
                                           index_t b,
                                           index_t c,
                                           index_t d,
                                           const SolidMesh< 3 >& solid )
    {
        impl_->move_front_forward( a, b, c, d, solid );
    }
} // namespace quarn
