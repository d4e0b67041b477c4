#include <algorithm>
#include <cstdint>
#include <optional>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_decimator.h>
#include <background/solid/background_solid_modifier.h>
#include <functional>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_edges.h>
#include <utility>
#include <vector>

namespace
{
    using namespace quarn;

    /// An edge and its length; the heap's top is the shortest.
    using QueuedEdge = std::pair< index_t, double >;

    struct Longer
    {
        bool operator()( const QueuedEdge& a, const QueuedEdge& b ) const
        {
            return a.second > b.second;
        }
    };

    class EdgeHeap
    {
    public:
        void clear()
        {
            edges_.clear();
        }

        bool empty() const
        {
            return edges_.empty();
        }

        void push( index_t edge, double length )
        {
            edges_.emplace_back( edge, length );
            std::push_heap( edges_.begin(), edges_.end(), Longer{} );
        }

        QueuedEdge pop()
        {
            std::pop_heap( edges_.begin(), edges_.end(), Longer{} );
            const auto top = edges_.back();
            edges_.pop_back();
            return top;
        }

        void swap( EdgeHeap& other )
        {
            edges_.swap( other.edges_ );
        }

    private:
        std::vector< QueuedEdge > edges_;
    };

    /// The tetrahedra around one end of an edge, and those of them that do
    /// not hold the other end.
    struct EndStar
    {
        EndStar( const TetrahedralSolid< 3 >& solid,
                 index_t vertex,
                 index_t other )
          : around( solid.polyhedra_around_vertex( vertex ) )
        {
            for ( const auto& corner : around )
            {
                if ( solid.vertex_in_polyhedron( corner.polyhedron_id, other ) )
                {
                    nb_shared++;
                }
                else
                {
                    kept.push_back( corner );
                }
            }
        }

        PolyhedraAroundVertex around;
        PolyhedraAroundVertex kept;
        index_t nb_shared{ 0 };
    };

    /// Whether moving the vertex of each tetrahedron to the point leaves
    /// each of them of positive volume.
    bool keeps_orientation( const TetrahedralSolid< 3 >& solid,
                            const PolyhedraAroundVertex& corners,
                            const Point< 3 >& point )
    {
        for ( const auto& corner : corners )
        {
            auto tetrahedron = solid.tetrahedron( corner.polyhedron_id );
            tetrahedron.set_point( corner.vertex_id, point );
            if ( tetrahedron_volume_sign( tetrahedron ) != SIGN::positive )
            {
                return false;
            }
        }
        return true;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        class BackgroundSolidDecimator::Impl
        {
            /// Codes above this lock the vertex (see EdgeConfiguration).
            static constexpr index_t MAX_REMOVABLE_CODE =
              EdgeConfiguration::included_constraints;

            enum struct OUTCOME
            {
                collapsed,
                refused,
                refused_by_geometry,
                /// No tetrahedron holds both ends any more.
                stale
            };

        public:
            explicit Impl( BackgroundSolid& solid )
              : solid_( solid ), builder_( solid ), modifier_( solid, builder_ )
            {
            }

            bool decimate()
            {
                queue_.clear();
                modifier_.clean();
                border_.clear();
                const auto& edges = solid_.edges();
                for ( index_t e = 0; e < edges.nb_edges(); e++ )
                {
                    queue_.push( e, edges.edge_length( e ) );
                }
                bool done{ true };
                while ( true )
                {
                    EdgeHeap deferred;
                    done = true;
                    while ( !queue_.empty() )
                    {
                        const auto edge = queue_.pop().first;
                        const auto vertices = solid_.edges().edge_vertices( edge );
                        if ( solid_.is_vertex_isolated( vertices[0] ) ||
                             solid_.is_vertex_isolated( vertices[1] ) )
                        {
                            continue;
                        }
                        const auto outcome = handle( edge, vertices );
                        if ( outcome == OUTCOME::stale )
                        {
                            continue;
                        }
                        if ( outcome == OUTCOME::refused_by_geometry &&
                             !solid_.is_vertex_isolated( vertices[0] ) &&
                             !solid_.is_vertex_isolated( vertices[1] ) )
                        {
                            deferred.push(
                              edge, solid_.edges().edge_length( edge ) );
                            done = false;
                        }
                        else
                        {
                            done = true;
                        }
                    }
                    queue_.swap( deferred );
                    if ( queue_.empty() || !done )
                    {
                        break;
                    }
                }
                modifier_.clean();
                return done;
            }

        private:
            /// Border vertices stay border vertices (only inner vertices
            /// vanish, and a collapse's new vertex takes the place of the
            /// one kept): each is tested once.
            bool is_on_border( index_t vertex )
            {
                if ( vertex >= border_.size() )
                {
                    border_.resize( solid_.nb_vertices(), UNKNOWN );
                }
                if ( border_[vertex] == UNKNOWN )
                {
                    border_[vertex] = solid_.is_vertex_on_border( vertex ) ? 1 : 0;
                }
                return border_[vertex] == 1;
            }

            /// The vertex replacing a kept end and an inner one lies on the
            /// border exactly when the kept end did: the inner end's facets
            /// are inner, and the kept end's border facets go over to it.
            void inherit_border( index_t vertex, index_t kept )
            {
                if ( std::max( vertex, kept ) >= border_.size() )
                {
                    border_.resize( solid_.nb_vertices(), UNKNOWN );
                }
                border_[vertex] = border_[kept];
            }

            /// Removes the second end, else the first. Refused by geometry
            /// when some orientation would invert or flatten a tetrahedron
            /// and none is collapsed.
            OUTCOME handle( index_t edge, const std::array< index_t, 2 >& vertices )
            {
                std::optional< EdgeConfiguration > configuration;
                std::optional< std::array< EndStar, 2 > > stars;
                auto result = OUTCOME::refused;
                for ( const local_index_t removed : { 1, 0 } )
                {
                    if ( is_on_border( vertices[removed] ) )
                    {
                        continue;
                    }
                    if ( !configuration )
                    {
                        configuration = solid_.edge_configuration( edge, solid_ );
                    }
                    // The vertices are sorted: the first has the smaller index.
                    const auto code = removed == 0 ? configuration->first
                                                   : configuration->second;
                    if ( code > MAX_REMOVABLE_CODE )
                    {
                        continue;
                    }
                    if ( !stars )
                    {
                        stars.emplace(
                          std::array< EndStar, 2 >{
                            EndStar{ solid_, vertices[0], vertices[1] },
                            EndStar{ solid_, vertices[1], vertices[0] } } );
                        if ( ( *stars )[0].nb_shared == 0 )
                        {
                            return OUTCOME::stale;
                        }
                    }
                    // The removed vertex is inner: when every tetrahedron
                    // around it, moved onto the kept vertex, stays positive,
                    // they tile its former star, so the collapse is valid.
                    const auto point = solid_.point( vertices[1 - removed] );
                    if ( !keeps_orientation( solid_, ( *stars )[0].kept, point ) ||
                         !keeps_orientation( solid_, ( *stars )[1].kept, point ) )
                    {
                        result = OUTCOME::refused_by_geometry;
                        continue;
                    }
                    // The stars walked above serve the collapse as well.
                    const auto info = modifier_.collapse_edge_around_ends(
                      edge,
                      point,
                      { std::move( ( *stars )[0].around ),
                        std::move( ( *stars )[1].around ) } );
                    for ( const auto& mapping : info.edges )
                    {
                        queue_.push( mapping.new_element,
                                     solid_.edges().edge_length(
                                       mapping.new_element ) );
                    }
                    inherit_border( info.vertex_mapping.new_element,
                                    vertices[1 - removed] );
                    return OUTCOME::collapsed;
                }
                return result;
            }

            static constexpr std::int8_t UNKNOWN = -1;

        private:
            BackgroundSolid& solid_;
            BackgroundSolidBuilder builder_;
            BackgroundSolidModifier modifier_;
            EdgeHeap queue_;
            std::vector< std::int8_t > border_;
        };

        BackgroundSolidDecimator::BackgroundSolidDecimator( BackgroundSolid& solid )
          : impl_{ std::make_unique< Impl >( solid ) }
        {
        }

        BackgroundSolidDecimator::~BackgroundSolidDecimator() = default;

        bool BackgroundSolidDecimator::decimate()
        {
            return impl_->decimate();
        }
    } // namespace internal
} // namespace quarn
