/*
 * Runs hand-written wireframes through the builder on small Section models and compares the
 * resulting corners and lines with expected unique vertex ids. A test builder replays lists of
 * corners and edges, and its corner rule can be extended or switched off. The main test walks a
 * table of shapes, then maps wireframe edges and vertices back to the model and repeats the last
 * two steps. The others cover a loop closed on one corner, the queries before and after building,
 * and a corner rule that leaves a chain without an end. Each test creates the model's unique
 * vertices before a wireframe is filled, since the ids in the lists refer to them.
 */
#include <conversion/corners_lines_builder.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/model/model_library.h>
#include <kernova/model/section_builder.h>
#include <string>
#include <vector>

namespace quarn
{
    namespace
    {
        // Distinct ids give distinct points on a parabola, 3 giving (3, 9), so a mesh vertex tied
        // to the wrong unique vertex shows up as a wrong position.
        Point< 2 > point_of( index_t id )
        {
            return Point< 2 >{ { static_cast< double >( id ),
                                 static_cast< double >( id * id ) } };
        }

        /// A wireframe given as corner ids then edges (pairs of unique
        /// vertex ids); is_corner follows the rule on edge counts, plus the
        /// extra ids.
        class TestBuilder : public detail::CornersLinesBuilder< Section >
        {
        public:
            TestBuilder( Section& model,
                         std::vector< index_t > corners,
                         std::vector< std::array< index_t, 2 > > edges,
                         std::vector< index_t > extra_corners = {},
                         bool follow_rule = true )
              : CornersLinesBuilder( model )
              , corners_( std::move( corners ) )
              , edges_( std::move( edges ) )
              , extra_corners_( std::move( extra_corners ) )
              , follow_rule_( follow_rule )
            {
            }

            // Corners go first, so they take the lowest wireframe indices and come first in the
            // model. This is also how a vertex without edges gets into the wireframe.
            void build_wireframe_step() override
            {
                for ( const auto id : corners_ )
                {
                    find_or_create_corner( id, point_of( id ) );
                }
                // New vertices are numbered as the edges first mention them, so the order of the
                // list and of each pair decides where lines start and which way they run.
                for ( const auto& edge : edges_ )
                {
                    find_or_create_edge(
                      edge, { point_of( edge[0] ), point_of( edge[1] ) } );
                }
            }

            bool is_corner( index_t vertex ) const override
            {
                // The argument is a wireframe index while the extra corners are unique vertex ids,
                // so it is translated before the search.
                const auto id = vertex_id( vertex );
                if ( std::find( extra_corners_.begin(),
                                extra_corners_.end(),
                                id ) != extra_corners_.end() )
                {
                    return true;
                }
                // Two incident edges mean the inside of a line; zero, one or three make an
                // isolated vertex, an end or a branch. With the rule off, an end is no corner
                // unless listed as extra.
                return follow_rule_ &&
                       wireframe().edges_around_vertex( vertex ).size() != 2;
            }

            using CornersLinesBuilder::find_or_create_corner;
            using CornersLinesBuilder::find_or_create_edge;

        private:
            std::vector< index_t > corners_;
            std::vector< std::array< index_t, 2 > > edges_;
            std::vector< index_t > extra_corners_;
            // When false, is_corner accepts the extra ids alone, which lets a test break the
            // condition the line walk relies on.
            bool follow_rule_;
        };

        class CornersLinesBuilderTest : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite() { KernovaModelLibrary::initialize(); }

            // GoogleTest makes a new fixture for each test, so tests start with their own model; a
            // test looping over several cases has to reset it itself.
            Section model;

            void make_unique_vertices( index_t nb )
            {
                // Creates ids 0 to nb - 1. The tests ask for 5 because their ids go up to 4.
                SectionBuilder{ model }.create_unique_vertices( nb );
            }

            /// The unique vertices of the line's mesh vertices, in order.
            std::vector< index_t > line_unique_vertices(
              const Line< 2 >& line ) const
            {
                std::vector< index_t > result;
                for ( index_t v = 0; v < line.mesh().nb_vertices(); v++ )
                {
                    result.push_back(
                      model.unique_vertex( { line.component_id(), v } ) );
                    // Checks the geometry as well as the link: the point stored in the line's mesh
                    // must be the one derived from the id it is tied to.
                    EXPECT_EQ( line.mesh().point( v ),
                               point_of( result.back() ) );
                }
                return result;
            }

            // The result has two ids for a line between different corners, one for a loop through
            // a single corner and none for a loop without corner. A corner's mesh vertex is read
            // at index 0.
            std::vector< index_t > corner_unique_vertices(
              const Line< 2 >& line ) const
            {
                std::vector< index_t > result;
                for ( const auto& corner : model.boundaries( line ) )
                {
                    result.push_back(
                      model.unique_vertex( { corner.component_id(), 0 } ) );
                }
                return result;
            }
        };

        struct LineCase
        {
            std::string name;
            std::vector< index_t > corners;
            std::vector< std::array< index_t, 2 > > edges;
            std::vector< index_t > extra_corners;
            index_t nb_corners;
            /// Per line, in model order: unique vertices of its mesh vertices,
            /// its mesh edges, and the unique vertices of its corners.
            std::vector< std::vector< index_t > > line_vertices;
            // These pairs are vertex indices in the line's own mesh, not unique vertex ids. A loop
            // of four edges ends with { 3, 0 } when it has no corner, but with { 3, 4 } when it
            // goes through one, because the corner is then both the first and the last mesh
            // vertex.
            std::vector< std::vector< std::array< index_t, 2 > > > line_edges;
            std::vector< std::vector< index_t > > line_corners;
        };

        TEST_F( CornersLinesBuilderTest, LineWalk )
        {
            // In the chain case, unique vertices 3, 1, 0 and 2 become wireframe vertices 0 to 3.
            // Only 3 and 2 have a single edge, so they become corners, and the walk from 3 takes
            // the first edge, then the third, then the second, giving { 3, 1, 0, 2 }. In the star,
            // the three lines leaving vertex 0 use up the edges, so the outer corners start no
            // line.
            const std::vector< LineCase > cases{
                { "empty", {}, {}, {}, 0, {}, {}, {} },
                { "isolated vertex", { 3 }, {}, {}, 1, {}, {}, {} },
                { "one edge",
                  {},
                  { { 2, 1 } },
                  {},
                  2,
                  { { 2, 1 } },
                  { { { 0, 1 } } },
                  { { 2, 1 } } },
                // Starts at the corner of lower wireframe index (vertex 0 is
                // unique vertex 3).
                { "chain between corners",
                  {},
                  { { 3, 1 }, { 0, 2 }, { 1, 0 } },
                  {},
                  2,
                  { { 3, 1, 0, 2 } },
                  { { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
                  { { 3, 2 } } },
                { "loop through one corner",
                  { 4 },
                  { { 4, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 } },
                  {},
                  1,
                  { { 4, 1, 2, 3, 4 } },
                  { { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 } } },
                  { { 4 } } },
                { "loop without corner",
                  {},
                  { { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 1 } },
                  {},
                  0,
                  { { 1, 2, 3, 4 } },
                  { { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 0 } } },
                  { {} } },
                // A branch vertex: the lines starting there follow its edges.
                { "star",
                  {},
                  { { 0, 1 }, { 0, 2 }, { 0, 3 } },
                  {},
                  4,
                  { { 0, 1 }, { 0, 2 }, { 0, 3 } },
                  { { { 0, 1 } }, { { 0, 1 } }, { { 0, 1 } } },
                  { { 0, 1 }, { 0, 2 }, { 0, 3 } } },
                // An extra corner inside a chain cuts it in two.
                { "extra corner",
                  {},
                  { { 0, 1 }, { 1, 2 } },
                  { 1 },
                  3,
                  { { 0, 1 }, { 1, 2 } },
                  { { { 0, 1 } }, { { 0, 1 } } },
                  { { 0, 1 }, { 1, 2 } } },
            };
            for ( const auto& test : cases )
            {
                SCOPED_TRACE( test.name );
                // The builder refers to the model and is local to the loop body, so the one from
                // the previous case is already gone when the model is replaced.
                model = Section{};
                make_unique_vertices( 5 );
                TestBuilder builder{
                    model, test.corners, test.edges, test.extra_corners
                };
                builder.build();
                EXPECT_EQ( model.nb_corners(), test.nb_corners );
                // Stops the test on a mismatch, because the loop below uses the line's position to
                // index the expected lists.
                ASSERT_EQ( model.nb_lines(), test.line_vertices.size() );
                index_t l = 0;
                for ( const auto& line : model.lines() )
                {
                    EXPECT_EQ( line_unique_vertices( line ),
                               test.line_vertices[l] );
                    std::vector< std::array< index_t, 2 > > edges;
                    for ( index_t e = 0; e < line.mesh().nb_edges(); e++ )
                    {
                        edges.push_back( line.mesh().edge_vertices( e ) );
                    }
                    EXPECT_EQ( edges, test.line_edges[l] );
                    EXPECT_EQ( corner_unique_vertices( line ),
                               test.line_corners[l] );
                    l++;
                }
                // Every wireframe edge is edge line_edge_id of its line, and
                // every vertex of a line knows its line-mesh vertex.
                const auto& wireframe = builder.wireframe();
                for ( index_t e = 0; e < wireframe.nb_edges(); e++ )
                {
                    const auto& line = model.line( builder.line_uuid( e ) );
                    // Both ends of the edge must lead, through the line's mesh, to the same unique
                    // vertex as the wireframe gives.
                    for ( const local_index_t end : { 0, 1 } )
                    {
                        const auto vertex = wireframe.edge_vertex( { e, end } );
                        EXPECT_EQ(
                          model.unique_vertex(
                            { line.component_id(),
                              builder.line_vertex_id( vertex, line.id() ) } ),
                          builder.vertex_id( vertex ) );
                    }
                    EXPECT_LT( builder.line_edge_id( e ),
                               line.mesh().nb_edges() );
                }
                for ( index_t v = 0; v < wireframe.nb_vertices(); v++ )
                {
                    // Vertices inside a line have no corner and are skipped.
                    if ( const auto corner = builder.corner_uuid( v ) )
                    {
                        EXPECT_EQ(
                          model.unique_vertex(
                            { model.corner( *corner ).component_id(), 0 } ),
                          builder.vertex_id( v ) );
                    }
                }
                // Running the steps again builds nothing.
                builder.build_corners_step();
                builder.build_lines_step();
                EXPECT_EQ( model.nb_corners(), test.nb_corners );
                EXPECT_EQ( model.nb_lines(), test.line_vertices.size() );
            }
        }

        // The line's mesh has five vertices, and both 0 and 4 stand for the corner, so the query
        // has two candidates and must return the later one. The corner was created first, hence
        // wireframe vertex 0.
        TEST_F( CornersLinesBuilderTest, LoopThroughCornerEndsAtItsLastVertex )
        {
            make_unique_vertices( 5 );
            TestBuilder builder{ model,
                                 { 4 },
                                 { { 4, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 } } };
            builder.build();
            const auto& line = *model.lines().begin();
            EXPECT_EQ( builder.line_vertex_id( 0, line.id() ), 4u );
            // Start and end are the same corner, so the relation must exist once, not twice.
            EXPECT_EQ( model.nb_boundaries( line.id() ), 1u );
        }

        TEST_F( CornersLinesBuilderTest, QueriesAndWireframeFilling )
        {
            make_unique_vertices( 5 );
            // The lists are empty because this test fills the wireframe itself, through the two
            // functions the builder makes public.
            TestBuilder builder{ model, {}, {} };
            const auto edge = builder.find_or_create_edge(
              { 2, 1 }, { point_of( 2 ), point_of( 1 ) } );
            // The same pair, swapped and with other points: the same edge,
            // kept as first made.
            EXPECT_EQ( builder.find_or_create_edge(
                         { 1, 2 }, { point_of( 4 ), point_of( 4 ) } ),
                       edge );
            const auto& wireframe = builder.wireframe();
            EXPECT_EQ(
              builder.vertex_id( wireframe.edge_vertex( { edge, 0 } ) ), 2u );
            // The second call passed point_of( 4 ) for both ends, so finding point_of( 1 ) proves
            // that existing vertices keep their point.
            EXPECT_EQ( wireframe.point( wireframe.edge_vertex( { edge, 1 } ) ),
                       point_of( 1 ) );
            EXPECT_EQ( builder.wireframe_edge_id( { 1, 2 } ), edge );
            EXPECT_FALSE( builder.wireframe_edge_id( { 1, 3 } ) );
            // Before the corner and line steps, the queries answer with their empty values instead
            // of raising.
            EXPECT_FALSE( builder.corner_uuid( 0 ) );
            EXPECT_EQ( builder.line_uuid( edge ), detail::no_component_uuid );
            EXPECT_EQ( builder.line_edge_id( edge ), NO_ID );
            EXPECT_THROW( builder.find_or_create_edge(
                            { 3, 3 }, { point_of( 3 ), point_of( 3 ) } ),
                          KernovaException );

            // A corner asked twice on one unique vertex is built once.
            const auto vertex =
              builder.find_or_create_corner( 2, point_of( 0 ) );
            EXPECT_EQ( builder.find_or_create_corner( 2, point_of( 0 ) ),
                       vertex );
            EXPECT_EQ( model.nb_corners(), 1u );
            // A second corner built on unique vertex 2 would add another mesh vertex to this list.
            EXPECT_EQ( model.component_mesh_vertices( 2 ).size(), 1u );
            EXPECT_EQ( wireframe.point( vertex ), point_of( 2 ) );

            builder.build_corners_step();
            builder.build_lines_step();
            // Unique vertex 2 already has its corner; the step adds one on unique vertex 1, which
            // has a single edge.
            EXPECT_EQ( model.nb_corners(), 2u );
            const auto& line = model.line( builder.line_uuid( edge ) );
            EXPECT_EQ( builder.line_vertex_id( vertex, line.id() ), 0u );
            // The model's own id is a valid uuid that names no line. The cast discards the
            // [[nodiscard]] result.
            EXPECT_THROW( static_cast< void >(
                            builder.line_vertex_id( vertex, model.id() ) ),
                          std::out_of_range );
        }

        TEST_F( CornersLinesBuilderTest, BrokenCornerRuleIsReported )
        {
            make_unique_vertices( 5 );
            // Vertex 2 ends the chain without a corner.
            TestBuilder builder{
                model, { 0 }, { { 0, 1 }, { 1, 2 } }, {}, false
            };
            // The steps are called one by one so that the exception is pinned to the line step.
            // The walk from corner 0 passes 1 and reaches 2, whose only edge is the one it arrived
            // by.
            builder.build_wireframe_step();
            builder.build_corners_step();
            EXPECT_THROW( builder.build_lines_step(), KernovaException );
        }
    } // namespace
} // namespace quarn
