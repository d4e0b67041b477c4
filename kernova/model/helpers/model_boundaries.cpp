/*
 * Rebuilds the model boundaries from the topology alone. It removes the existing ones, gathers the
 * surfaces or lines with exactly one incidence, joins those that share a boundary component with a
 * union-find over their indices, and adds one model boundary per resulting group. The BRep and
 * Section entry points run the same template, which picks the builder call from the dimension.
 */
#include <absl/container/flat_hash_map.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/model_boundaries.h>
#include <kernova/model/section_builder.h>
#include <numeric>
#include <vector>

namespace quarn::detail
{
    namespace
    {
        // Follows the parents up to the root and shortens the path on the way. With parents {0, 0,
        // 1} and i = 2, parents[2] becomes 0 and 0 is returned.
        index_t find_boundary_root( std::vector< index_t >& parents, index_t i )
        {
            while ( parents[i] != i )
            {
                parents[i] = parents[parents[i]];
                i = parents[i];
            }
            return i;
        }

        template< typename Model, typename Builder >
        void build( Model& model, Builder& builder )
        {
            constexpr auto dimension = Model::dim;
            using Item = ModelBoundaryItem< dimension >;
            // The identifiers are copied first because removing boundaries while iterating over
            // them would disturb the range.
            std::vector< uuid > old_boundaries;
            for ( const auto& boundary : model.model_boundaries() )
            {
                old_boundaries.push_back( boundary.id() );
            }
            for ( const auto& id : old_boundaries )
            {
                builder.remove_model_boundary( model.model_boundary( id ) );
            }
            std::vector< const Item* > items;
            for ( const auto& item :
                  model.template collection< Item >().range() )
            {
                // An item between two blocks has two incidences and a free one has none; neither
                // lies on the outside of the model.
                if ( model.incidences( item ).size() == 1 )
                {
                    items.push_back( &item );
                }
            }
            // Items sharing a boundary component belong to one group.
            std::vector< index_t > parents( items.size() );
            std::iota( parents.begin(), parents.end(), index_t{ 0 } );
            // Remembers the first item seen on each boundary component; later items on the same
            // component are joined to it.
            absl::flat_hash_map< uuid, index_t > first_item;
            for ( index_t i = 0; i < items.size(); i++ )
            {
                for ( const auto& boundary : model.boundaries( *items[i] ) )
                {
                    const auto [found, inserted] =
                      first_item.try_emplace( boundary.id(), i );
                    if ( !inserted )
                    {
                        const auto a =
                          find_boundary_root( parents, found->second );
                        const auto b = find_boundary_root( parents, i );
                        // The smaller index becomes the root, so a group's root is its first item:
                        // joining roots 1 and 3 sets parents[3] to 1.
                        parents[std::max( a, b )] = std::min( a, b );
                    }
                }
            }
            absl::flat_hash_map< index_t, uuid > groups;
            for ( index_t i = 0; i < items.size(); i++ )
            {
                const auto root = find_boundary_root( parents, i );
                auto found = groups.find( root );
                // A boundary is created when the first item of its group comes up, which makes the
                // boundaries follow the item order.
                if ( found == groups.end() )
                {
                    found = groups.emplace( root, builder.add_model_boundary() )
                              .first;
                }
                const auto& boundary = model.model_boundary( found->second );
                if constexpr ( dimension == 3 )
                {
                    builder.add_surface_in_model_boundary( *items[i],
                                                           boundary );
                }
                else
                {
                    builder.add_line_in_model_boundary( *items[i], boundary );
                }
            }
        }
    } // namespace

    void build_model_boundaries( BRep& model, BRepBuilder& builder )
    {
        build( model, builder );
    }

    void build_model_boundaries( Section& model, SectionBuilder& builder )
    {
        build( model, builder );
    }
} // namespace quarn::detail
