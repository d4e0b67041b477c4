#include <algorithm>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_painter.h>
#include <deque>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_facets.h>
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
                Walk( BackgroundSolid& solid,
                      const uuid& block,
                      absl::Span< const uuid > bounding_surfaces,
                      absl::Span< const OrientedSurface > oriented_surfaces )
                  : solid_( solid )
                  , block_( block )
                  , bounding_( bounding_surfaces )
                  , oriented_( oriented_surfaces )
                  , visited_( solid.nb_polyhedra(), false )
                  , examined_( solid.facets().nb_facets(), false )
                  , builder_( solid )
                {
                }

                void run( const PolyhedronFacet& start )
                {
                    current_.push_back( start );
                    while ( true )
                    {
                        while ( !current_.empty() )
                        {
                            const auto facet = current_.front();
                            current_.pop_front();
                            visit( facet );
                        }
                        if ( next_.empty() )
                        {
                            return;
                        }
                        current_.swap( next_ );
                        outside_ = !outside_;
                    }
                }

            private:
                void visit( const PolyhedronFacet& reached )
                {
                    const auto tetrahedron = reached.polyhedron_id;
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
                    for ( local_index_t f = 0;
                          f < solid_.nb_polyhedron_facets( tetrahedron ); f++ )
                    {
                        if ( f != reached.facet_id )
                        {
                            cross( { tetrahedron, f } );
                        }
                    }
                }

                void cross( const PolyhedronFacet& facet )
                {
                    const auto index =
                      solid_.facets()
                        .facet_from_vertices(
                          solid_.polyhedron_facet_vertices( facet ) )
                        .value();
                    if ( examined_[index] )
                    {
                        return;
                    }
                    examined_[index] = true;
                    const auto across = solid_.polyhedron_adjacent_facet( facet );
                    if ( !across || visited_[across->polyhedron_id] )
                    {
                        return;
                    }
                    const auto& records = solid_.component_facets( index );
                    if ( !outside_ && is_wall( facet, records ) )
                    {
                        return;
                    }
                    const auto bounds = std::any_of(
                      records.begin(), records.end(),
                      [this]( const MeshPolygon& record )
                      {
                          return std::find( bounding_.begin(), bounding_.end(),
                                            record.mesh_id ) != bounding_.end();
                      } );
                    if ( bounds ||
                         ( outside_ &&
                           std::any_of( records.begin(), records.end(),
                                        [this]( const MeshPolygon& record )
                                        { return oriented( record ) != nullptr; } ) ) )
                    {
                        next_.push_back( *across );
                    }
                    else
                    {
                        current_.push_back( *across );
                    }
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
                /// vertex of its tetrahedron opposite the facet.
                bool is_wall( const PolyhedronFacet& facet,
                              const std::vector< MeshPolygon >& records ) const
                {
                    const auto& point = solid_.point(
                      solid_.polyhedron_vertex( { facet.polyhedron_id,
                                                  facet.facet_id } ) );
                    for ( const auto& record : records )
                    {
                        const auto* surface = oriented( record );
                        if ( surface == nullptr )
                        {
                            continue;
                        }
                        const auto& mesh = surface->first;
                        if ( record.element_id >= mesh.nb_polygons() )
                        {
                            throw KernovaException(
                              "[BackgroundSolidPainter::paint_volume] Surface "
                              "triangle ",
                              record.element_id, " does not exist" );
                        }
                        const auto side = point_side_to_triangle(
                          point, mesh.triangle( record.element_id ) );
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
                std::vector< bool > visited_;
                std::vector< bool > examined_;
                std::deque< PolyhedronFacet > current_;
                std::deque< PolyhedronFacet > next_;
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
