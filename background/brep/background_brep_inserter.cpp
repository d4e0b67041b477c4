/*
 * Cuts the tetrahedra of every block of a background BRep where a named vertex attribute takes
 * given values, until each isovalue runs through vertices instead of crossing edges. The attribute
 * is checked on all blocks first; then, block by block, table room is reserved and the isovalues
 * are cut one after another. A cut walks the active tetrahedra by index and splits at most one
 * edge per visit, leaving the rest to the tetrahedra appended by that split, which the same walk
 * reaches later. Vertices on the isovalue get exactly that field value and are recorded under an
 * id made for the cut. Cleaning waits until all blocks are done, because the walks skip replaced
 * tetrahedra by index.
 */
#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_inserter.h>
#include <background/brep/background_brep_modifier.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/solid_edges_builder.h>
#include <kernova/mesh/builder/solid_facets_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/components/block.h>
#include <vector>

namespace
{
    // A crossing at most this far from an end of its edge reuses that end vertex instead of
    // splitting the edge, which avoids creating extremely short edges.
    constexpr double ISOVALUE_SNAP_DISTANCE{ 1e-6 };

    /// Facets and edges the cuts add per tetrahedron an isovalue crosses
    /// (about 11 and 5 when planes cut the cells of a cube), doubled: room
    /// reserved for them before cutting keeps the look-up tables from
    /// growing (each growth rebuilds the table into fresh memory) and
    /// their share of used slots low.
    constexpr quarn::index_t ISOVALUE_RESERVED_FACETS{ 22 };
    constexpr quarn::index_t ISOVALUE_RESERVED_EDGES{ 10 };

    /// Whether no vertex is at the isovalue and none lies on each side.
    bool isovalue_misses( const std::array< double, 4 >& values, double isovalue )
    {
        // With values 1, 2, 3, 4, the isovalue 2.5 has vertices on both sides and gives false,
        // while 5 has them all below and gives true. A vertex exactly at the isovalue gives false
        // even if the tetrahedron is only touched there, since that vertex must still be marked.
        bool below{ false };
        bool above{ false };
        for ( const auto value : values )
        {
            if ( value == isovalue )
            {
                return false;
            }
            below = below || value < isovalue;
            above = above || value > isovalue;
        }
        return !( below && above );
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        class BackgroundBRepInserter::Impl
        {
        public:
            // The initialisers follow the declaration order of the members: modifier_ is built
            // from builder_, so builder_ has to come first.
            explicit Impl( BackgroundBRep& brep )
              : brep_( brep )
              , builder_{ brep }
              , modifier_{ brep, builder_ }
            {
            }

            // With no isovalues the checks and the final clean still run, but nothing is cut. An
            // isovalue given twice is walked twice, and the vertices found on it are then recorded
            // under a second id.
            void insert( std::string_view name, absl::Span< const double > isovalues )
            {
                // All blocks are checked before the first one is cut, so a field that is not
                // interpolable on a later block is reported while the model is still unchanged.
                for ( const auto& block : brep_.blocks() )
                {
                    const auto attribute =
                      block.get_mesh().vertex_attribute_manager().find_attribute<
                        double >( name );
                    // A split creates vertices in the middle of edges, and the walk then reads the
                    // field on them, so the attribute has to be one that can be interpolated.
                    if ( !attribute->properties().interpolable )
                    {
                        throw KernovaException(
                          "[BackgroundBRepInserter::insert_scalar_function_"
                          "isovalues] Given scalar function is not "
                          "interpolable on ",
                          block.component_id().string() );
                    }
                }
                if ( brep_.nb_blocks() == 0 )
                {
                    throw KernovaException(
                      "[BackgroundBRepInserter:insert_scalar_function_"
                      "isovalues] Given scalar function does not exist in "
                      "the background brep." );
                }
                Logger::info( "Inserting isovalues in background BRep" );
                // Builders of an earlier call may be of replaced meshes.
                solid_builders_.clear();
                for ( const auto& block : brep_.blocks() )
                {
                    // The field is cut in the storage it has.
                    const auto base = block.get_mesh()
                                        .vertex_attribute_manager()
                                        .find_attribute_base( name );
                    // The shared pointer stays in scope during the cut, so the attribute outlives
                    // the plain reference handed to cut_block.
                    if ( const auto variable = std::dynamic_pointer_cast<
                           VariableAttribute< double > >( base ) )
                    {
                        cut_block( block, *variable, isovalues );
                    }
                    else
                    {
                        // The cast is to a reference, so a storage that is neither variable nor
                        // sparse ends in std::bad_cast instead of a null pointer.
                        cut_block( block,
                                   dynamic_cast< SparseAttribute< double >& >(
                                     *base ),
                                   isovalues );
                    }
                }
                modifier_.clean();
            }

        private:
            template < typename Field >
            void cut_block( const Block< 3 >& block,
                            Field& field,
                            absl::Span< const double > isovalues )
            {
                // Done once for the whole list, before any split, so the estimate is made from the
                // tetrahedra as they stand before this block's cuts.
                reserve_cut_elements( block, field, isovalues );
                // Each isovalue works on the result of those before it: its walk starts again at
                // index 0 and includes the tetrahedra they created.
                for ( const auto isovalue : isovalues )
                {
                    cut( block, field, isovalue );
                }
            }

            /// Calls `visit( t, vertices, values )` on each active
            /// tetrahedron t of the block in turn (those appended meanwhile
            /// included) with its vertices and their field values, in local
            /// order.
            template< typename Field, typename Visit >
            void for_each_active_tetrahedron( const Block< 3 >& block,
                                              const Field& field,
                                              const Visit& visit )
            {
                const auto& solid = brep_.background_solid( block );
                // The block's own editor, found once: the model editor's
                // test looks the block up at every call.
                const auto& editor = modifier_.block_modifier( block );
                // The count is read again at every step because the visit may append tetrahedra.
                // This is how the pieces of a split tetrahedron get their own turn and are split
                // further if the isovalue still crosses them.
                for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
                {
                    if ( !editor.is_tetrahedron_active( t ) )
                    {
                        continue;
                    }
                    std::array< index_t, 4 > vertices;
                    // A copy taken before the visit: it does not follow the values that the visit
                    // itself writes to the field.
                    std::array< double, 4 > values;
                    for ( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        vertices[v] = solid.polyhedron_vertex( { t, v } );
                        values[v] = field.value( vertices[v] );
                    }
                    visit( t, vertices, values );
                }
            }

            /// Reserves the facets and edges the cuts are expected to add,
            /// from the number of (active tetrahedron, isovalue) pairs whose
            /// isovalue lies within the tetrahedron's values.
            template< typename Field >
            void reserve_cut_elements( const Block< 3 >& block,
                                       const Field& field,
                                       absl::Span< const double > isovalues )
            {
                const auto& solid = brep_.background_solid( block );
                // Only the facet and edge tables are reserved here, so with neither enabled the
                // counting walk would serve no purpose.
                if ( !solid.are_facets_enabled() && !solid.are_edges_enabled() )
                {
                    return;
                }
                std::vector< double > sorted( isovalues.begin(),
                                              isovalues.end() );
                // The binary searches below need sorted values; sorting a copy leaves the caller's
                // cutting order as given.
                std::sort( sorted.begin(), sorted.end() );
                std::size_t nb_crossed{ 0 };
                for_each_active_tetrahedron(
                  block,
                  field,
                  [&]( index_t,
                       const std::array< index_t, 4 >&,
                       const std::array< double, 4 >& values )
                  {
                      const auto [lowest, highest] =
                        std::minmax_element( values.begin(), values.end() );
                      // Counts the isovalues in the closed range from lowest to highest. For
                      // values 0, 1, 2, 3 and sorted isovalues -1, 0, 1.5, 3, 4, the upper bound
                      // is at position 4 and the lower bound at 1, which gives 3.
                      nb_crossed += static_cast< std::size_t >(
                        std::upper_bound(
                          sorted.begin(), sorted.end(), *highest ) -
                        std::lower_bound(
                          sorted.begin(), sorted.end(), *lowest ) );
                  } );
                if ( nb_crossed == 0 )
                {
                    return;
                }
                auto& builder = BackgroundBRepBuilder::cached_solid_builder(
                  builder_, solid_builders_, block.id() );
                // At most two doublings ahead: many isovalues close together
                // cross the same tetrahedra without cutting each of them.
                const auto capacity =
                  [nb_crossed]( index_t nb, index_t per_crossed )
                {
                    // Computed as std::size_t so that the product does not wrap in index_t; the
                    // cap at half of NO_ID then lets the result fit the cast. With 1000 facets and
                    // 22 per crossing, 100 crossings ask for 3200, while 200 would ask for 5400
                    // and are held to 4000.
                    return static_cast< index_t >( std::min< std::size_t >(
                      std::size_t{ nb } + nb_crossed * per_crossed,
                      std::min< std::size_t >( std::size_t{ 4 } * nb,
                                               std::size_t{ NO_ID } / 2 ) ) );
                };
                if ( solid.are_facets_enabled() )
                {
                    builder.facets_builder().reserve_facets( capacity(
                      solid.facets().nb_facets(), ISOVALUE_RESERVED_FACETS ) );
                }
                if ( solid.are_edges_enabled() )
                {
                    builder.edges_builder().reserve_edges( capacity(
                      solid.edges().nb_edges(), ISOVALUE_RESERVED_EDGES ) );
                }
            }

            template< typename Field >
            void cut( const Block< 3 >& block, Field& field, double isovalue )
            {
                // Every vertex put on the isovalue during this call is recorded under this one id,
                // made anew for each block and isovalue.
                const uuid piece;
                const auto& solid = brep_.background_solid( block );
                // Vertices known to carry the piece already.
                std::vector< bool > marked;
                // The values passed in serve only for the quick rejection. cut_tetrahedron reads
                // the field again, since its own marks can change it along the way.
                for_each_active_tetrahedron(
                  block,
                  field,
                  [&]( index_t t,
                       const std::array< index_t, 4 >& vertices,
                       const std::array< double, 4 >& values )
                  {
                      if ( !isovalue_misses( values, isovalue ) )
                      {
                          cut_tetrahedron( block,
                                           solid,
                                           field,
                                           isovalue,
                                           piece,
                                           marked,
                                           t,
                                           vertices );
                      }
                  } );
            }

            /// `vertices`: those of the tetrahedron, in local order.
            template < typename Field >
            void cut_tetrahedron( const Block< 3 >& block,
                                  const BackgroundSolid& solid,
                                  Field& field,
                                  double isovalue,
                                  const uuid& piece,
                                  std::vector< bool >& marked,
                                  index_t tetrahedron,
                                  const std::array< index_t, 4 >& vertices )
            {
                // Puts a vertex on the isovalue: records the piece on it unless it is there
                // already, and sets its value. The exact value matters, because the equality tests
                // on the edges would miss a rounded one and could see a crossing again beside a
                // vertex already placed.
                const auto mark = [&]( index_t vertex )
                {
                    // The list starts empty and vertices are added by splits, so an index beyond
                    // its end means not yet known. The solid is then asked once, and the list
                    // grows to the current vertex count with the new entries false.
                    if ( vertex >= marked.size() || !marked[vertex] )
                    {
                        if ( !solid.is_vertex_part_of_component_vertices(
                               vertex, piece ) )
                        {
                            add_piece( block, vertex, piece );
                        }
                        if ( vertex >= marked.size() )
                        {
                            marked.resize( solid.nb_vertices() );
                        }
                        marked[vertex] = true;
                    }
                    field.set_value( vertex, isovalue );
                };
                // Marks change values only, and a split ends the walk of
                // the tetrahedron: its vertices stay those given.
                for ( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    const auto& facet =
                      quarn::detail::TETRAHEDRON_FACET_VERTICES[f];
                    for ( const local_index_t e : { 0, 1, 2 } )
                    {
                        const PolyhedronFacetEdge edge{ { tetrahedron, f }, e };
                        // Facet edge e runs from facet vertex e to e + 1.
                        const std::array< index_t, 2 > ends{
                            vertices[facet[e]], vertices[facet[( e + 1 ) % 3]]
                        };
                        // Read from the field at each edge, so that an end snapped on an earlier
                        // edge is now found at the isovalue and is not split against.
                        const auto fa = field.value( ends[0] );
                        const auto fb = field.value( ends[1] );
                        // If both ends are at the isovalue only the start is marked here; the
                        // other end starts the next edge of the facet and is marked there.
                        if ( fa == isovalue )
                        {
                            mark( ends[0] );
                            continue;
                        }
                        if ( fb == isovalue )
                        {
                            mark( ends[1] );
                            continue;
                        }
                        // The product is negative only when the ends lie strictly on opposite
                        // sides. Written as a negation, the test also skips an edge whose product
                        // is not a number.
                        if ( !( ( fa - isovalue ) * ( fb - isovalue ) < 0 ) )
                        {
                            continue;
                        }
                        // Linear interpolation along the edge; the ends differ in sign around the
                        // isovalue, so the divisor is not zero. For values 1 and 5 and isovalue 2,
                        // s is -1 / -4 = 0.25 and the crossing is 0.75 pa + 0.25 pb.
                        const auto s = ( fa - isovalue ) / ( fa - fb );
                        const auto pa = solid.point( ends[0] );
                        const auto pb = solid.point( ends[1] );
                        const auto crossing = pa * ( 1 - s ) + pb * s;
                        // Snapping moves no point: the end keeps its position and only its field
                        // value becomes the isovalue. The walk goes on, as the tetrahedron is
                        // still whole.
                        if ( point_point_distance( crossing, pa ) <=
                             ISOVALUE_SNAP_DISTANCE )
                        {
                            mark( ends[0] );
                            continue;
                        }
                        if ( point_point_distance( crossing, pb ) <=
                             ISOVALUE_SNAP_DISTANCE )
                        {
                            mark( ends[1] );
                            continue;
                        }
                        const auto info =
                          modifier_.split_edge( block, edge, crossing );
                        // The split reports its changes per block, possibly in several records.
                        // The new vertex is taken from a record that replaces the tetrahedron
                        // being visited.
                        const auto records = info.blocks.find( block.id() );
                        if ( records != info.blocks.end() )
                        {
                            for ( const auto& record : records->second )
                            {
                                if ( replaces( record, tetrahedron ) )
                                {
                                    mark( record.new_vertex );
                                }
                            }
                        }
                        // The tetrahedron has been replaced, so its remaining edges must not be
                        // used any more. Crossings left on them are handled when the walk reaches
                        // the replacements.
                        return;
                    }
                }
            }

            // Tells whether the split put new tetrahedra in place of the given one, by looking for
            // it among the old elements on both sides of the new vertex.
            static bool replaces(
              const TetrahedralSolidModifier::SolidSplitEdgeInfo& record,
              index_t tetrahedron )
            {
                for ( const auto* side : { &record.start_side, &record.end_side } )
                {
                    for ( const auto& mapping : side->tetrahedra )
                    {
                        if ( mapping.old_element == tetrahedron )
                        {
                            return true;
                        }
                    }
                }
                return false;
            }

            /// Records the piece on the vertex in every block holding it.
            void add_piece( const Block< 3 >& block,
                            index_t vertex,
                            const uuid& piece )
            {
                const auto unique =
                  brep_.unique_vertex( { block.component_id(), vertex } );
                // Without a unique vertex there is no link to other blocks, so the piece is
                // recorded in this block's solid alone. Otherwise it is recorded through the
                // unique vertex, with the same cached builders.
                if ( unique == NO_ID )
                {
                    BackgroundBRepBuilder::cached_solid_builder(
                      builder_, solid_builders_, block.id() )
                      .add_macro_vertex_info( piece, NO_ID, vertex );
                    return;
                }
                builder_.add_macro_vertex_info(
                  piece, NO_ID, unique, solid_builders_ );
            }

        private:
            // Held by reference: the model must outlive the inserter.
            BackgroundBRep& brep_;
            BackgroundBRepBuilder builder_;
            BackgroundBRepModifier modifier_;
            /// Made once per call: no block mesh is replaced during one.
            BackgroundBRepBuilder::SolidBuilders solid_builders_;
        };

        BackgroundBRepInserter::BackgroundBRepInserter( BackgroundBRep& brep )
          : impl_{ std::make_unique< Impl >( brep ) }
        {
        }

        // Defaulted here and not in the class declaration, because std::unique_ptr needs the
        // complete Impl to delete it.
        BackgroundBRepInserter::~BackgroundBRepInserter() = default;

        void BackgroundBRepInserter::insert_scalar_function_isovalues(
          std::string_view attribute_name, absl::Span< const double > isovalues )
        {
            impl_->insert( attribute_name, isovalues );
        }
    } // namespace internal
} // namespace quarn
