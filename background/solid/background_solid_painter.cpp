/*
 * Walks the tetrahedra of a background solid breadth first from a border facet and adds a block to
 * those it reaches while inside. Each paint_volume call builds a new Walk, whose constructor
 * indexes the facets that carry component facets before run starts. Then visit marks and paints a
 * tetrahedron and hands its other facets to cross, which queues the neighbour for the current
 * region or the next one, or drops it. The two queues and the outside flag belong together: the
 * flag flips when the current queue is empty and the next one takes its place.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <array>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_painter.h>
#include <deque>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <vector>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolidPainter::Impl
        {
            /// One walk over the solid.
            class Walk
            {
            public:
                // The block and the contents of both spans are referred to, not copied, so they
                // must outlive the walk. visited_ is sized and the facet index filled here, so
                // tetrahedra and component facets must not change between construction and run.
                Walk( BackgroundSolid& solid,
                      const uuid& block,
                      absl::Span< const uuid > bounding_surfaces,
                      absl::Span< const OrientedSurface > oriented_surfaces )
                  : solid_( solid )
                  , block_( block )
                  , bounding_( bounding_surfaces )
                  , oriented_( oriented_surfaces )
                  , visited_( solid.nb_polyhedra(), false )
                  , builder_( solid )
                {
                    // Few facets carry component facets: finding them once
                    // spares a lookup in the whole facet index per facet
                    // crossed.
                    const auto& facets = solid.facets();
                    for ( index_t f = 0; f < facets.nb_facets(); f++ )
                    {
                        if ( !solid.component_facets( f ).empty() )
                        {
                            const auto& vertices = facets.facet_vertices( f );
                            FacetVertices key{ vertices[0], vertices[1],
                                               vertices[2] };
                            // Sorting makes the key independent of the order in which the vertices
                            // are listed: a facet stored as 9, 4, 7 and looked up as 7, 9, 4 gives
                            // 4, 7, 9 both times.
                            std::sort( key.begin(), key.end() );
                            carrying_.emplace( key, f );
                        }
                    }
                }

                // Handles one side of the surfaces per pass. With two nested bounding boxes, the
                // first pass runs outside both, the second paints the shell between them, and the
                // third covers the inner box as outside again.
                void run( const PolyhedronFacet& start )
                {
                    current_.push_back( start );
                    while ( true )
                    {
                        while ( !current_.empty() )
                        {
                            // Copied out before the pop, which destroys the queued element; visit
                            // may also push to this same queue.
                            const auto facet = current_.front();
                            current_.pop_front();
                            visit( facet );
                        }
                        if ( next_.empty() )
                        {
                            return;
                        }
                        // current_ is empty here, so the swap also leaves next_ empty for the
                        // crossings of the coming pass. The flag has to flip with it, since visit
                        // and cross read it for every facet taken from the queue.
                        current_.swap( next_ );
                        outside_ = !outside_;
                    }
                }

            private:
                using Vertices = std::array< index_t, 4 >;
                using FacetVertices = std::array< index_t, 3 >;

                Vertices vertices( index_t tetrahedron ) const
                {
                    Vertices result;
                    for ( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        result[v] = solid_.polyhedron_vertex( { tetrahedron, v } );
                    }
                    return result;
                }

                void visit( const PolyhedronFacet& reached )
                {
                    const auto tetrahedron = reached.polyhedron_id;
                    // A tetrahedron can be queued through several facets, even in both queues,
                    // before its first visit. That first visit settles whether it is painted; the
                    // later entries are dropped here.
                    if ( visited_[tetrahedron] )
                    {
                        return;
                    }
                    visited_[tetrahedron] = true;
                    if ( !outside_ )
                    {
                        builder_.add_block_to_background_tetrahedron(
                          block_, tetrahedron );
                    }
                    const auto corners = vertices( tetrahedron );
                    for ( const local_index_t f : { 0, 1, 2, 3 } )
                    {
                        // Beyond the entry facet lies the tetrahedron the walk came from, already
                        // visited. For the start facet it is the border, with nothing beyond.
                        if ( f != reached.facet_id )
                        {
                            cross( { tetrahedron, f }, corners );
                        }
                    }
                }

                /// Each facet is examined once, from the first of its two
                /// tetrahedra visited: when the other one is visited already,
                /// the facet was examined from there.
                void cross( const PolyhedronFacet& facet, const Vertices& corners )
                {
                    const auto adjacent = solid_.polyhedron_adjacent( facet );
                    // A border facet has no adjacent tetrahedron, so this must be tested before
                    // value() is read.
                    if ( !adjacent || visited_[adjacent.value()] )
                    {
                        return;
                    }
                    // Local facet f is opposite local vertex f: the table gives the facet's three
                    // corners, and corners[facet.facet_id] is the remaining one, used below for
                    // the side test.
                    const auto& locals =
                      quarn::detail::TETRAHEDRON_FACET_VERTICES[facet.facet_id];
                    const FacetVertices facet_vertices{ corners[locals[0]],
                                                        corners[locals[1]],
                                                        corners[locals[2]] };
                    const auto& records = component_facets( facet_vertices );
                    // Tested before the bounding surfaces, so a facet that is both wall and
                    // bounding is not crossed from inside. The neighbour is not marked visited and
                    // can still be reached through another facet.
                    if ( !outside_ &&
                         is_wall( solid_.point( corners[facet.facet_id] ), records ) )
                    {
                        return;
                    }
                    // A facet is one crossing however many bounding surfaces lie on it: two
                    // coincident surfaces toggle once, not twice.
                    const auto bounds = std::any_of(
                      records.begin(), records.end(),
                      [this]( const MeshPolygon& record )
                      {
                          return std::find( bounding_.begin(), bounding_.end(),
                                            record.mesh_id ) != bounding_.end();
                      } );
                    const auto across =
                      entry_facet( adjacent.value(), facet_vertices );
                    // From outside, an oriented surface leads inside just as a bounding one does,
                    // without a side test. From inside, an oriented facet that is neither wall nor
                    // bounding is crossed without toggling, so painting continues behind it.
                    if ( bounds ||
                         ( outside_ &&
                           std::any_of( records.begin(), records.end(),
                                        [this]( const MeshPolygon& record )
                                        { return oriented( record ) != nullptr; } ) ) )
                    {
                        next_.push_back( across );
                    }
                    else
                    {
                        current_.push_back( across );
                    }
                }

                /// The facet of the tetrahedron with these vertices: the one
                /// opposite its other vertex.
                PolyhedronFacet entry_facet( index_t tetrahedron,
                                             const FacetVertices& facet ) const
                {
                    // The facet must belong to the tetrahedron. For vertices 4, 7, 9, 2 and facet
                    // 2, 4, 9, vertex 7 is the first one missing, so the answer is facet 1. When
                    // the first three are all on the facet, it must be 3.
                    for ( const local_index_t v : { 0, 1, 2 } )
                    {
                        const auto vertex =
                          solid_.polyhedron_vertex( { tetrahedron, v } );
                        if ( std::find( facet.begin(), facet.end(), vertex ) ==
                             facet.end() )
                        {
                            return { tetrahedron, v };
                        }
                    }
                    return { tetrahedron, 3 };
                }

                /// The component facets on the facet with these vertices.
                const std::vector< MeshPolygon >& component_facets(
                  FacetVertices facet ) const
                {
                    // Static, so that the returned reference stays valid after the call.
                    static const std::vector< MeshPolygon > NONE;
                    if ( carrying_.empty() )
                    {
                        return NONE;
                    }
                    // The parameter is a copy, so the caller's order is untouched. The sort has to
                    // match the one applied to the keys in the constructor.
                    std::sort( facet.begin(), facet.end() );
                    const auto found = carrying_.find( facet );
                    if ( found == carrying_.end() )
                    {
                        return NONE;
                    }
                    return solid_.component_facets( found->second );
                }

                /// The first oriented surface the record names, if any.
                const OrientedSurface* oriented( const MeshPolygon& record ) const
                {
                    for ( const auto& surface : oriented_ )
                    {
                        if ( surface.first.id() == record.mesh_id )
                        {
                            return &surface;
                        }
                    }
                    return nullptr;
                }

                /// Whether an oriented surface on the facet walls off the
                /// point, the vertex of the current tetrahedron opposite it.
                bool is_wall( const Point< 3 >& point,
                              const std::vector< MeshPolygon >& records ) const
                {
                    for ( const auto& record : records )
                    {
                        const auto* surface = oriented( record );
                        if ( surface == nullptr )
                        {
                            continue;
                        }
                        const auto& mesh = surface->first;
                        // Checked before the triangle is read from the mesh. The exception leaves
                        // in mid-walk, so tetrahedra painted up to then keep the block.
                        if ( record.element_id >= mesh.nb_polygons() )
                        {
                            throw KernovaException(
                              "[BackgroundSolidPainter::paint_volume] Surface "
                              "triangle ",
                              record.element_id, " does not exist" );
                        }
                        const auto side = point_side_to_triangle(
                          point, mesh.triangle( record.element_id ) );
                        // With the flag true, a point on the positive side is walled off; with it
                        // false, every result other than SIDE::positive is. One such surface is
                        // enough to close the facet.
                        if ( ( side == SIDE::positive ) == surface->second )
                        {
                            return true;
                        }
                    }
                    return false;
                }

            private:
                BackgroundSolid& solid_;
                const uuid& block_;
                absl::Span< const uuid > bounding_;
                absl::Span< const OrientedSurface > oriented_;
                // Set once per tetrahedron and never cleared: this makes the walk end, and makes a
                // Walk good for a single run.
                std::vector< bool > visited_;
                absl::flat_hash_map< FacetVertices, index_t > carrying_;
                std::deque< PolyhedronFacet > current_;
                std::deque< PolyhedronFacet > next_;
                // Starts true because the walk enters from the border; run alone changes it.
                bool outside_{ true };
                BackgroundSolidBuilder builder_;
            };

        public:
            explicit Impl( BackgroundSolid& solid ) : solid_( solid ) {}

            void paint_volume(
              const uuid& block,
              absl::Span< const uuid > bounding_surfaces,
              absl::Span< const OrientedSurface > oriented_surfaces )
            {
                const auto start = solid_.one_border_polyhedron_facet();
                if ( start.polyhedron_id == NO_ID )
                {
                    return;
                }
                // The temporary lasts until run returns, as do the caller's arguments it refers
                // to. Starting with a fresh visited_ lets one painter paint several blocks in
                // turn.
                Walk{ solid_, block, bounding_surfaces, oriented_surfaces }.run(
                  start );
            }

        private:
            BackgroundSolid& solid_;
        };

        BackgroundSolidPainter::BackgroundSolidPainter( BackgroundSolid& solid )
          : impl_{ std::make_unique< Impl >( solid ) }
        {
        }

        // Defined here, where Impl is complete, because unique_ptr needs the full type to delete
        // it.
        BackgroundSolidPainter::~BackgroundSolidPainter() = default;

        void BackgroundSolidPainter::paint_volume(
          const uuid& block,
          absl::Span< const uuid > bounding_surfaces,
          absl::Span< const OrientedSurface > oriented_surfaces )
        {
            impl_->paint_volume( block, bounding_surfaces, oriented_surfaces );
        }
    } // namespace internal
} // namespace quarn
