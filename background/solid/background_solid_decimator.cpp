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
#include <kernova/mesh/core/solid_facets.h>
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

        void reserve( std::size_t nb_edges )
        {
            edges_.reserve( nb_edges );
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

    bool tetrahedron_holds_end( const TetrahedralSolid< 3 >& solid,
                       index_t tetrahedron,
                       index_t vertex )
    {
        for ( const local_index_t v : { 0, 1, 2, 3 } )
        {
            if ( solid.polyhedron_vertex( { tetrahedron, v } ) == vertex )
            {
                return true;
            }
        }
        return false;
    }

    /// Whether a facet through the vertex of these corners (all the
    /// tetrahedra around it) is on the border.
    bool is_end_star_on_border( const TetrahedralSolid< 3 >& solid,
                            const PolyhedraAroundVertex& around )
    {
        for ( const auto& corner : around )
        {
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                if ( f != corner.vertex_id &&
                     solid.is_polyhedron_facet_on_border(
                       { corner.polyhedron_id, f } ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    /// The tetrahedra around one end of an edge, and those of them that do
    /// not hold the other end.
    struct EndStar
    {
        EndStar( const TetrahedralSolid< 3 >& solid,
                 const PolyhedraAroundVertex& around_vertex,
                 index_t other )
          : around( around_vertex )
        {
            for ( const auto& corner : around )
            {
                if ( tetrahedron_holds_end( solid, corner.polyhedron_id, other ) )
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

    /// The tetrahedra around recently walked vertices, as the walk lists
    /// them: an edit must make the vertices of every tetrahedron it changes
    /// forgotten. One slot per vertex modulo the slot count; the slots'
    /// vertices are kept apart from their lists, so that forgetting reads
    /// a few kilobytes.
    class DecimatorStarCache
    {
    public:
        explicit DecimatorStarCache( const TetrahedralSolid< 3 >& solid )
          : solid_( solid ), vertices_( NB_SLOTS, NO_ID ), arounds_( NB_SLOTS )
        {
        }

        /// Valid until the next call.
        const PolyhedraAroundVertex& around( index_t vertex )
        {
            const auto slot = vertex % NB_SLOTS;
            auto& around = arounds_[slot];
            if ( vertices_[slot] != vertex )
            {
                vertices_[slot] = vertex;
                around = solid_.polyhedra_around_vertex( vertex );
            }
            return around;
        }

        void forget( index_t vertex )
        {
            auto& slot = vertices_[vertex % NB_SLOTS];
            if ( slot == vertex )
            {
                slot = NO_ID;
            }
        }

        void clear()
        {
            std::fill( vertices_.begin(), vertices_.end(), NO_ID );
        }

    private:
        static constexpr index_t NB_SLOTS{ 1024 };

        const TetrahedralSolid< 3 >& solid_;
        std::vector< index_t > vertices_;
        std::vector< PolyhedraAroundVertex > arounds_;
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
              : solid_( solid ),
                builder_( solid ),
                modifier_( solid, builder_ ),
                stars_( solid )
            {
            }

            bool decimate()
            {
                queue_.clear();
                // With nothing to remove the clean would only rebuild the
                // element search, which the last clean rebuilds.
                if ( has_elements_to_clean() )
                {
                    modifier_.clean();
                }
                border_.clear();
                stars_.clear();
                dead_edges_.assign( solid_.edges().nb_edges(), false );
                all_positive_ = are_all_tetrahedra_positive();
                const auto& edges = solid_.edges();
                // Each collapse pushes the edges around its new vertex: the
                // queue grows to a few times the edges (2.8 on a jittered
                // grid). Unused room costs only address space, where each
                // doubling of the queue copied it to fresh pages.
                queue_.reserve( 4 * std::size_t{ edges.nb_edges() } );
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
                        if ( dead_edges_[edge] )
                        {
                            continue;
                        }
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
            /// Whether the clean would remove something: an inactive
            /// tetrahedron or an isolated vertex, edge or facet.
            bool has_elements_to_clean() const
            {
                for ( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                {
                    if ( !modifier_.is_tetrahedron_active( t ) )
                    {
                        return true;
                    }
                }
                for ( index_t v = 0; v < solid_.nb_vertices(); v++ )
                {
                    if ( solid_.is_vertex_isolated( v ) )
                    {
                        return true;
                    }
                }
                if ( solid_.are_edges_enabled() )
                {
                    const auto& edges = solid_.edges();
                    for ( index_t e = 0; e < edges.nb_edges(); e++ )
                    {
                        if ( edges.is_edge_isolated( e ) )
                        {
                            return true;
                        }
                    }
                }
                if ( solid_.are_facets_enabled() )
                {
                    const auto& facets = solid_.facets();
                    for ( index_t f = 0; f < facets.nb_facets(); f++ )
                    {
                        if ( facets.is_facet_isolated( f ) )
                        {
                            return true;
                        }
                    }
                }
                return false;
            }

            /// Collapses only make tetrahedra of positive volume and leave
            /// those around the kept end as they are: when all tetrahedra
            /// start positive, those around a kept end are positive.
            bool are_all_tetrahedra_positive() const
            {
                for ( index_t t = 0; t < solid_.nb_polyhedra(); t++ )
                {
                    if ( tetrahedron_volume_sign( solid_.tetrahedron( t ) ) !=
                         SIGN::positive )
                    {
                        return false;
                    }
                }
                return true;
            }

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
                    border_[vertex] =
                      is_end_star_on_border( solid_, stars_.around( vertex ) ) ? 1
                                                                            : 0;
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
                        stars.emplace( std::array< EndStar, 2 >{
                          EndStar{ solid_, stars_.around( vertices[0] ),
                                   vertices[1] },
                          EndStar{ solid_, stars_.around( vertices[1] ),
                                   vertices[0] } } );
                        if ( ( *stars )[0].nb_shared == 0 )
                        {
                            return OUTCOME::stale;
                        }
                    }
                    // The removed vertex is inner: when every tetrahedron
                    // around it, moved onto the kept vertex, stays positive,
                    // they tile its former star, so the collapse is valid.
                    // The kept end's tetrahedra do not move.
                    const auto point = solid_.point( vertices[1 - removed] );
                    if ( !keeps_orientation(
                           solid_, ( *stars )[removed].kept, point ) ||
                         ( !all_positive_ &&
                           !keeps_orientation(
                             solid_, ( *stars )[1 - removed].kept, point ) ) )
                    {
                        result = OUTCOME::refused_by_geometry;
                        continue;
                    }
                    // Every vertex of a tetrahedron around either end sees
                    // its star change.
                    touched_.clear();
                    for ( const auto& star : *stars )
                    {
                        for ( const auto& corner : star.around )
                        {
                            for ( const local_index_t v : { 0, 1, 2, 3 } )
                            {
                                touched_.push_back( solid_.polyhedron_vertex(
                                  { corner.polyhedron_id, v } ) );
                            }
                        }
                    }
                    // The stars walked above serve the collapse as well.
                    const auto info = modifier_.collapse_edge_around_ends(
                      edge,
                      point,
                      { std::move( ( *stars )[0].around ),
                        std::move( ( *stars )[1].around ) } );
                    for ( const auto vertex : touched_ )
                    {
                        stars_.forget( vertex );
                    }
                    stars_.forget( info.vertex_mapping.new_element );
                    // The old edges hold a removed end: marked, they are
                    // dropped without reading their vertices.
                    dead_edges_.resize( solid_.edges().nb_edges(), false );
                    dead_edges_[edge] = true;
                    for ( const auto& mapping : info.edges )
                    {
                        dead_edges_[mapping.old_element] = true;
                    }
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
            /// Edges known to hold a vertex removed by a collapse (others
            /// may hold one too).
            std::vector< bool > dead_edges_;
            DecimatorStarCache stars_;
            bool all_positive_{ true };
            std::vector< index_t > touched_;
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
