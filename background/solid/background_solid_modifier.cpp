/*
 * Edits a tetrahedral solid while keeping its macro information attached: an overridden edit runs
 * the base edit first, then hands the returned pairs of new and old elements to the builder, which
 * carries the records over. Replaced tetrahedra stay in the solid, inactive, until clean() removes
 * them and rebuilds the element search, which the edits leave as it was. If the editor is
 * destroyed before that, it notes the inactive elements while its tetrahedral base is still alive,
 * and a helper base destroyed later writes them back as attributes.
 */
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_modifier.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_facets.h>
#include <string_view>

namespace
{
    // The same name serves on the tetrahedron and the facet attribute managers; true, the default
    // value, means active.
    constexpr std::string_view LEFT_ACTIVITY_ATTRIBUTE{ "quarn_active" };
} // namespace

namespace quarn
{
    namespace internal
    {
        namespace detail
        {
            // Must run while the editor is alive, since activity is asked of it. Only the solid's
            // address and the element indices are kept, because the editor no longer exists when
            // they are written back.
            void LeftDeactivatedElements::record(
              const TetrahedralSolidModifier& modifier )
            {
                const auto& solid = modifier.solid();
                for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
                {
                    if ( !modifier.is_tetrahedron_active( t ) )
                    {
                        tetrahedra_.push_back( t );
                    }
                }
                // Leaving solid_ null is what tells the destructor that there is nothing to put
                // back, so no attribute is created on a solid without inactive tetrahedra.
                if ( tetrahedra_.empty() )
                {
                    return;
                }
                solid_ = &solid;
                if ( solid.are_facets_enabled() )
                {
                    for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
                    {
                        if ( !modifier.is_facet_active( f ) )
                        {
                            facets_.push_back( f );
                        }
                    }
                }
            }

            // Bases are destroyed in reverse order of declaration, and this one is declared before
            // TetrahedralSolidModifier, so it runs after that editor has removed its own flags.
            // Swapping the two bases would let the flags written here be removed again. The solid
            // must still exist at this point.
            LeftDeactivatedElements::~LeftDeactivatedElements()
            {
                if ( !solid_ )
                {
                    return;
                }
                try
                {
                    // With true as the default, only the recorded tetrahedra need a value; the
                    // others read as active.
                    const auto tetrahedra =
                      solid_->polyhedron_attribute_manager()
                        .find_or_create_attribute< VariableAttribute, bool >(
                          LEFT_ACTIVITY_ATTRIBUTE, true );
                    for ( const auto t : tetrahedra_ )
                    {
                        tetrahedra->set_value( t, false );
                    }
                    // Whether facets are enabled is asked again because they belong to the solid
                    // and may have been disabled since the recording.
                    if ( !facets_.empty() && solid_->are_facets_enabled() )
                    {
                        const auto facets =
                          solid_->facets()
                            .facet_attribute_manager()
                            .find_or_create_attribute< VariableAttribute,
                                                       bool >(
                              LEFT_ACTIVITY_ATTRIBUTE, true );
                        for ( const auto f : facets_ )
                        {
                            facets->set_value( f, false );
                        }
                    }
                }
                catch ( ... )
                {
                    // Destruction never raises.
                }
            }
        } // namespace detail

        class BackgroundSolidModifier::Impl
        {
        public:
            Impl( const BackgroundSolid& solid,
                  BackgroundSolidBuilder& builder )
              : solid_( solid )
              , builder_( builder )
            {
            }

            const BackgroundSolid& solid() const { return solid_; }

            BackgroundSolidBuilder& builder() { return builder_; }

            /// The edit's result, once its macro information is carried.
            template< typename Info >
            Info carried( Info info )
            {
                // The information is taken by value, used for the update and then returned, so
                // that an edit fits in one expression and its caller gets the mappings just
                // carried over.
                builder_.update_information( info );
                return info;
            }

        private:
            const BackgroundSolid& solid_;
            BackgroundSolidBuilder& builder_;
        };

        BackgroundSolidModifier::BackgroundSolidModifier(
          const BackgroundSolid& solid,
          BackgroundSolidBuilder& builder )
          : TetrahedralSolidModifier( solid, builder )
          , impl_{ std::make_unique< Impl >( solid, builder ) }
        {
        }

        BackgroundSolidModifier::BackgroundSolidModifier(
          const VertexSet& solid,
          VertexSetBuilder& builder,
          MeshModifierFactoryKey key )
          : TetrahedralSolidModifier( solid, builder, key )
          , impl_{ std::make_unique< Impl >(
              dynamic_cast< const BackgroundSolid& >( solid ),
              dynamic_cast< BackgroundSolidBuilder& >( builder ) ) }
        {
        }

        // The casts read solid() and builder() from this object's own base, which is already
        // constructed by then, not from the moved-from argument.
        BackgroundSolidModifier::BackgroundSolidModifier(
          TetrahedralSolidModifier&& modifier )
          : TetrahedralSolidModifier( std::move( modifier ) )
          , impl_{ std::make_unique< Impl >(
              dynamic_cast< const BackgroundSolid& >( solid() ),
              dynamic_cast< BackgroundSolidBuilder& >( builder() ) ) }
        {
        }

        BackgroundSolidModifier::BackgroundSolidModifier(
          BackgroundSolidModifier&& ) noexcept = default;

        BackgroundSolidModifier& BackgroundSolidModifier::operator=(
          BackgroundSolidModifier&& ) noexcept = default;

        // A moved-from editor has a null impl_ and records nothing, since the edited state now
        // belongs to the editor it was moved into.
        BackgroundSolidModifier::~BackgroundSolidModifier()
        {
            // Replaced tetrahedra left uncleaned overlap their replacements:
            // their flags must outlive the editor for a later clean or for
            // the release to refuse them.
            if ( impl_ )
            {
                record( *this );
            }
        }

        auto BackgroundSolidModifier::split_tetrahedron(
          index_t tetrahedron,
          const Point< 3 >& point ) -> SolidSplitInfo
        {
            return impl_->carried( TetrahedralSolidModifier::split_tetrahedron(
              tetrahedron, point ) );
        }

        auto BackgroundSolidModifier::split_facet( const PolyhedronFacet& facet,
                                                   const Point< 3 >& point )
          -> SolidSplitFacetInfo
        {
            auto info = TetrahedralSolidModifier::split_facet( facet, point );
            // The cast selects the update made for a plain tetrahedron split. The full facet
            // information is still returned to the caller, which carried() would not allow with
            // this narrower type.
            impl_->builder().update_information(
              static_cast< const SolidSplitInfo& >( info ) );
            return info;
        }

        auto BackgroundSolidModifier::split_edge( index_t edge,
                                                  const Point< 3 >& point )
          -> SolidSplitEdgeInfo
        {
            return impl_->carried(
              TetrahedralSolidModifier::split_edge( edge, point ) );
        }

        auto BackgroundSolidModifier::split_edge(
          const PolyhedronFacetEdge& edge,
          const Point< 3 >& point ) -> SolidSplitEdgeInfo
        {
            return impl_->carried(
              TetrahedralSolidModifier::split_edge( edge, point ) );
        }

        // Unlike the two collapses below, this form does not check afterwards that the ends are
        // isolated.
        auto BackgroundSolidModifier::collapse_edge(
          const PolyhedronFacetEdge& edge,
          const Point< 3 >& point ) -> SolidCollapseEdgeInfo
        {
            return impl_->carried(
              TetrahedralSolidModifier::collapse_edge( edge, point ) );
        }

        auto BackgroundSolidModifier::collapse_edge( index_t edge,
                                                     const Point< 3 >& point )
          -> SolidCollapseEdgeInfo
        {
            return checked_collapse( impl_->carried(
              TetrahedralSolidModifier::collapse_edge( edge, point ) ) );
        }

        auto BackgroundSolidModifier::collapse_edge_around_ends(
          index_t edge,
          const Point< 3 >& point,
          const std::array< PolyhedraAroundVertex, 2 >& around_ends )
          -> SolidCollapseEdgeInfo
        {
            return checked_collapse(
              impl_->carried( TetrahedralSolidModifier::collapse_edge_around_ends(
                edge, point, around_ends ) ) );
        }

        bool BackgroundSolidModifier::carries_information_to(
          const BackgroundSolidBuilder& builder ) const
        {
            return &impl_->builder() == &builder;
        }

        // The collapse stays made: its records are carried over before any
        // failure is reported.
        auto BackgroundSolidModifier::checked_collapse(
          SolidCollapseEdgeInfo info ) const -> SolidCollapseEdgeInfo
        {
            const auto& ends = info.vertex_mapping.old_elements;
            const auto& solid = impl_->solid();
            // Both old ends have been replaced by the merged vertex, so a tetrahedron still using
            // one of them means that the collapse did not reach it.
            if ( !solid.is_vertex_isolated( ends[0] ) ||
                 !solid.is_vertex_isolated( ends[1] ) )
            {
                throw KernovaException( "This edge collapse has provoked "
                                        "validity issue in TetrahedralSolid" );
            }
            return info;
        }

        auto BackgroundSolidModifier::swap_facet( const PolyhedronFacet& facet )
          -> SolidSwapFacetInfo
        {
            auto info = TetrahedralSolidModifier::swap_facet( facet );
            const auto [a, b] = info.removed_tetrahedra;
            const auto [p, q, r] = info.new_tetrahedra;
            // Each pair is { new, old }. A new tetrahedron takes the place of parts of both old
            // ones, so it receives the blocks of both: with 4 and 9 replaced by 20, 21 and 22, the
            // pairs run from { 20, 4 } and { 20, 9 } to { 22, 9 }.
            const std::array< Mapping< index_t >, 6 > mappings{
                { { p, a }, { p, b }, { q, a }, { q, b }, { r, a }, { r, b } }
            };
            impl_->builder().update_tetrahedra( mappings );
            return info;
        }

        auto BackgroundSolidModifier::swap_edge(
          const PolyhedronFacetEdge& edge,
          index_t apex ) -> SolidSwapEdgeInfo
        {
            auto info = TetrahedralSolidModifier::swap_edge( edge, apex );
            auto& builder = impl_->builder();
            // The number of tetrahedra around the edge varies, so the pairs are made in loops
            // instead of a fixed array. Every new tetrahedron is paired with every removed one: 4
            // removed and 4 created give 16 updates.
            for ( const auto removed : info.removed_tetrahedra )
            {
                for ( const auto created : info.new_tetrahedra )
                {
                    builder.update_tetrahedron( { created, removed } );
                }
            }
            return info;
        }

        auto BackgroundSolidModifier::clean() -> CleanMappings
        {
            auto mappings = TetrahedralSolidModifier::clean();
            // Cleaning removes elements and so changes indices, which the search tree stores.
            // Rebuilding it before the base clean would leave it describing the old numbering.
            impl_->builder().reinitialize_elements_tree( impl_->solid() );
            return mappings;
        }
    } // namespace internal
} // namespace quarn
