/*
 * Saves models made by the fixtures to temporary files, loads them back and compares the two
 * models piece by piece. Beyond these round trips, the tests open a file as the wrong kind, cut it
 * short, save into a folder that does not exist and change single bytes under a recomputed
 * checksum. The failing cases must end in a KernovaException, and most of them also check its
 * message. The comparisons go through expect_same_model, which walks both models in step, so the
 * order of components and relations counts as well as their content.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/io/model_io.h>
#include <kernova/io/native_format.h>
#include <kernova/io/testing/files.h>
#include <kernova/io/testing/mesh_comparison.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/model/testing/model_fixtures.h>
#include <optional>
#include <string>

namespace quarn
{
    namespace
    {
        using testing_files::read_bytes;
        using testing_files::write_bytes;

        // The prefix goes before the whole name: "missing/cube.kn_brep" becomes a path inside a
        // folder "model_io_missing", which no test here creates.
        std::string model_io_file( const std::string& name )
        {
            return testing_files::temporary_file( "model_io_" + name );
        }

        // Works for any model offering the same queries, here BRep and Section. Components are
        // matched by position and not looked up by id, so a loaded model holding the same
        // components in another order fails.
        template< typename Model >
        void expect_same_model( const Model& saved, const Model& loaded )
        {
            EXPECT_EQ( loaded.id(), saved.id() );
            EXPECT_EQ( loaded.name(), saved.name() );
            internal::for_each_component_kind< Model::dim >(
              [&]( auto type )
              {
                  using C = typename decltype( type )::type;
                  const auto saved_range =
                    saved.template collection< C >().range();
                  const auto loaded_range =
                    loaded.template collection< C >().range();
                  // The sizes must agree before the loop, because the loaded iterator advances
                  // with the saved range and is not checked against its own end. A failed ASSERT
                  // leaves only this lambda, not the whole comparison.
                  ASSERT_EQ( loaded_range.size(), saved_range.size() );
                  auto it = loaded_range.begin();
                  for ( const auto& component : saved_range )
                  {
                      EXPECT_EQ( it->id(), component.id() );
                      EXPECT_EQ( it->name(), component.name() );
                      // Kinds of component without a mesh() skip this block at compile time; their
                      // ids, names and relations are still compared.
                      if constexpr ( requires { component.mesh(); } )
                      {
                          EXPECT_EQ( it->mesh_type(), component.mesh_type() );
                          testing_files::expect_same_mesh( component.mesh(),
                                                           it->mesh() );
                      }
                      // Each relation adds its two ends in order, so relations (a, b) and (a, c)
                      // give a, b, a, c. Comparing the flat lists checks the order of the
                      // relations and which end comes first.
                      std::vector< uuid > saved_relations;
                      std::vector< uuid > loaded_relations;
                      saved.for_each_relation(
                        component.id(),
                        [&]( const Relation& relation )
                        {
                            saved_relations.push_back( relation.first.id() );
                            saved_relations.push_back( relation.second.id() );
                        } );
                      // The lookup uses the saved component's id in the loaded model too, so it
                      // relies on ids surviving the round trip.
                      loaded.for_each_relation(
                        component.id(),
                        [&]( const Relation& relation )
                        {
                            loaded_relations.push_back( relation.first.id() );
                            loaded_relations.push_back( relation.second.id() );
                        } );
                      EXPECT_EQ( loaded_relations, saved_relations );
                      ++it;
                  }
              } );
            // Stops here on a mismatch, since the loop below uses the saved model's indices on the
            // loaded model.
            ASSERT_EQ( loaded.nb_unique_vertices(),
                       saved.nb_unique_vertices() );
            for ( index_t u = 0; u < saved.nb_unique_vertices(); u++ )
            {
                EXPECT_EQ( loaded.component_mesh_vertices( u ),
                           saved.component_mesh_vertices( u ) );
            }
        }

        TEST( ModelIO, BRepRoundTrip )
        {
            auto cube = fixtures::cube_brep();
            BRepBuilder builder{ cube.model };
            builder.set_name( "cube" );
            builder.set_line_name( cube.lines[2], "edge" );
            // Attribute values on a mesh of each kind.
            const auto& surface_mesh =
              cube.model.surface( cube.surfaces[1] ).mesh();
            // The mesh is reached by const reference, yet attributes can be created and set on it
            // without a builder. The value 2.25 on polygon 1 differs from the default 0.5.
            surface_mesh.polygon_attribute_manager()
              .find_or_create_attribute< VariableAttribute, double >(
                "weight", 0.5, { true, true } )
              ->set_value( 1, 2.25 );
            cube.model.block( cube.block )
              .mesh()
              .vertex_attribute_manager()
              .find_or_create_attribute< VariableAttribute, int >( "tag", -1 )
              ->set_value( 7, 3 );
            cube.model.line( cube.lines[2] )
              .mesh()
              .edge_attribute_manager()
              .find_or_create_attribute< VariableAttribute, bool >( "flag",
                                                                    false )
              ->set_value( 0, true );
            const auto file = model_io_file( "cube.kn_brep" );
            save_brep( cube.model, file );
            const auto loaded = load_brep( file );
            expect_same_model( cube.model, loaded );
            // An absolute number, because comparing the two models alone would also succeed if
            // both meshes were empty.
            EXPECT_EQ( loaded.block( cube.block ).mesh().nb_polyhedra(), 6u );

            // The file is still intact here, so the refusal comes from its kind. This must run
            // before the file is cut below.
            EXPECT_THROW( static_cast< void >( load_section( file ) ),
                          KernovaException );
            // Keeps the first third of the bytes, so the original checksum at the end is gone.
            std::filesystem::resize_file(
              file, std::filesystem::file_size( file ) / 3 );
            try
            {
                static_cast< void >( load_brep( file ) );
                ADD_FAILURE() << "no error";
            }
            catch ( const KernovaException& error )
            {
                // Only the start of the message is fixed; the reason that follows the file name is
                // left open.
                EXPECT_NE( std::string{ error.what() }.find(
                             "[load_brep] Cannot load " + file ),
                           std::string::npos );
            }
            try
            {
                save_brep( cube.model,
                           model_io_file( "missing/cube.kn_brep" ) );
                ADD_FAILURE() << "no error";
            }
            catch ( const KernovaException& error )
            {
                EXPECT_EQ( std::string{ error.what() },
                           "[save_brep] Cannot open file: " +
                             model_io_file( "missing/cube.kn_brep" ) );
            }
        }

        /// Bytes changed behind a valid checksum, one file per changed byte.
        /// Each file is refused with a message naming it, or loads into a
        /// model whose meshes are sound and that saves and reloads the same.
        TEST( ModelIO, ForgedFilesAreSoundOrRefused )
        {
            const auto square = fixtures::square_section();
            const auto file = model_io_file( "forged.kn_sctn" );
            const auto copy = model_io_file( "forged_copy.kn_sctn" );
            save_section( square.model, file );
            // The untouched bytes stay in memory: every forged version starts from them, while the
            // file on disk is overwritten each time.
            const auto bytes = read_bytes( file );
            const auto prefix = "[load_section] Cannot load " + file + ": ";
            // Starts after the 8 magic bytes and the 4 version bytes, and stops before the 4
            // checksum bytes. Steps of 17 give positions 12, 29, 46, 63, which fall on each of the
            // four offsets within a 4-byte word.
            for ( std::size_t position = 12; position + 4 < bytes.size();
                  position += 17 )
            {
                // Either value can turn a number extreme: a count of 1 whose highest byte becomes
                // 0xff reads as 4278190081.
                for ( const auto value : { '\x00', '\xff' } )
                {
                    auto forged = bytes.substr( 0, bytes.size() - 4 );
                    if ( forged[position] == value )
                    {
                        continue;
                    }
                    forged[position] = value;
                    // Without a fresh checksum each forged file would be refused by the checksum
                    // test, and the checks on the payload would never run.
                    const auto checksum = detail::native_checksum( forged );
                    forged.append( reinterpret_cast< const char* >( &checksum ),
                                   4 );
                    write_bytes( file, forged );
                    SCOPED_TRACE( "byte " + std::to_string( position ) );
                    // Declared outside the try block so that the checks below run outside it: an
                    // exception thrown while saving or reloading an accepted model is then not
                    // mistaken for a refusal.
                    std::optional< Section > loaded;
                    try
                    {
                        loaded.emplace( load_section( file ) );
                    }
                    catch ( const KernovaException& error )
                    {
                        EXPECT_TRUE(
                          std::string{ error.what() }.starts_with( prefix ) )
                          << error.what();
                        continue;
                    }
                    for ( const auto& surface : loaded->surfaces() )
                    {
                        EXPECT_TRUE(
                          detail::check_mesh_invariants( surface.mesh() ) );
                    }
                    for ( const auto& line : loaded->lines() )
                    {
                        EXPECT_TRUE(
                          detail::check_mesh_invariants( line.mesh() ) );
                    }
                    save_section( *loaded, copy );
                    // Compared with the model just loaded, not with the original square, since the
                    // changed byte may have altered a value that is still valid.
                    expect_same_model( *loaded, load_section( copy ) );
                }
            }
        }

        TEST( ModelIO, SectionRoundTrip )
        {
            const auto square = fixtures::square_section();
            const auto file = model_io_file( "square.kn_sctn" );
            save_section( square.model, file );
            expect_same_model( square.model, load_section( file ) );
        }
    } // namespace
} // namespace quarn
