/*
 * Checks how metric constraints travel to and from a JSON file: the text written, the values
 * restored, and what is refused. A test typically writes a document into its own temporary
 * directory, imports it into constraints built on a cube model, and then looks at the getters.
 * Export is judged by the text of the file it leaves. Refusals are tested against values set
 * beforehand, so a partly applied document shows up as a changed getter. The last test repeats the
 * trip on a two-dimensional section and goes on to build the metric.
 */
#include <common/metric/metric_constraints.h>
#include <common/metric/testing/expect_refused.h>
#include <common/metric/testing/metric_fixtures.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace quarn;
    using fixtures::expect_refused;
    namespace fs = std::filesystem;

    /// A fresh directory for the test's files, removed afterwards.
    class MetricDocument : public testing::Test
    {
    protected:
        // The process id and the test name together keep test processes running at the same time
        // out of each other's files. The test name is available here because the framework
        // registers the current test before it constructs the fixture.
        MetricDocument()
          : directory_( fs::temp_directory_path() /
                        ( "metric_document_" + std::to_string( ::getpid() ) +
                          "_" +
                          testing::UnitTest::GetInstance()
                            ->current_test_info()
                            ->name() ) )
        {
            fs::create_directories( directory_ );
        }

        // Symbolic links are removed as links and not followed, so the link to a device made by
        // one of the tests goes away without touching its target.
        ~MetricDocument() override { fs::remove_all( directory_ ); }

        // An empty name yields the directory itself with a trailing separator, which the file name
        // test uses both as a name without an extension and as a working directory.
        std::string path( std::string_view name ) const
        {
            return ( directory_ / name ).string();
        }

        std::string write( std::string_view name, std::string_view text ) const
        {
            const auto file = path( name );
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the path is handed to an import. Opening truncates, which lets the loops
            // reuse one file name.
            std::ofstream{ file } << text;
            return file;
        }

        static std::string read( const std::string& file )
        {
            // A file that is missing or empty gives an empty string rather than an error, so a
            // comparison with the expected text is what reports it.
            std::ostringstream text;
            text << std::ifstream{ file }.rdbuf();
            return text.str();
        }

        // Constraints refer to this model without owning it. As a fixture member it outlives the
        // constraints, which are locals of the test bodies.
        fixtures::CubeBRep cube_{ fixtures::triangulated_cube() };

    private:
        fs::path directory_;
    };

    TEST_F( MetricDocument, ExportWritesTheExactText )
    {
        BRepMetricConstraints constraints{ cube_.model };
        constraints.set_default_metric( 1. );
        const auto file = path( "default.json" );
        constraints.export_constraints( file );
        // The comparison pins the whole layout: sorted keys, four spaces of indent, a final
        // newline, and 1. written as 1.0. The gradation appears as 1.2 although it was never set,
        // and component kinds without values get no key.
        EXPECT_EQ( read( file ),
                   "{\n"
                   "    \"default\": 1.0,\n"
                   "    \"gradation\": 1.2,\n"
                   "    \"version\": 1\n"
                   "}\n" );

        BRepMetricConstraints unset{ cube_.model };
        const auto& line = cube_.model.line( cube_.lines[3] );
        unset.set_default_metric( 2.5 );
        unset.set_line_metric( line, 0.5 );
        // This goes to the file already written above, so the exact comparison also shows that
        // export replaces the old content instead of appending to it.
        unset.export_constraints( file );
        EXPECT_EQ( read( file ),
                   "{\n"
                   "    \"default\": 2.5,\n"
                   "    \"gradation\": 1.2,\n"
                   "    \"lines\": [\n"
                   "        {\n"
                   "            \"id\": \"" +
                     line.id().string() +
                     "\",\n"
                     "            \"metric\": 0.5\n"
                     "        }\n"
                     "    ],\n"
                     "    \"version\": 1\n"
                     "}\n" );
    }

    TEST_F( MetricDocument, RoundTripRestoresEveryValue )
    {
        BRepMetricConstraints constraints{ cube_.model };
        constraints.set_default_metric( 0.7 );
        constraints.set_gradation( 1.35 );
        // Many of these values have no exact binary form; for i = 2 the corner gets 0.1 * 3, which
        // is 0.30000000000000004. The checks below use exact equality, so export has to write
        // enough digits to recover the same double.
        for ( index_t i = 0; i < 3; i++ )
        {
            constraints.set_corner_metric(
              cube_.model.corner( cube_.corners[i] ), 0.1 * ( i + 1 ) );
            constraints.set_line_metric( cube_.model.line( cube_.lines[i] ),
                                         0.2 * ( i + 1 ) );
            constraints.set_surface_metric(
              cube_.model.surface( cube_.surfaces[i] ), 1. / ( i + 3 ) );
        }
        constraints.set_block_metric( cube_.model.block( cube_.block ), 0.45 );
        const auto file = path( "all.json" );
        constraints.export_constraints( file );

        BRepMetricConstraints restored{ cube_.model };
        restored.import_constraints( file );
        EXPECT_EQ( restored.default_metric(), 0.7 );
        EXPECT_EQ( restored.gradation(), 1.35 );
        // The loops visit every component, not just the three given values. For the others both
        // sides are empty optionals, which compare equal, so a value invented by the import would
        // be caught.
        for ( const auto& corner : cube_.model.corners() )
        {
            EXPECT_EQ( restored.corner_metric( corner ),
                       constraints.corner_metric( corner ) );
        }
        for ( const auto& line : cube_.model.lines() )
        {
            EXPECT_EQ( restored.line_metric( line ),
                       constraints.line_metric( line ) );
        }
        for ( const auto& surface : cube_.model.surfaces() )
        {
            EXPECT_EQ( restored.surface_metric( surface ),
                       constraints.surface_metric( surface ) );
        }
        EXPECT_EQ( restored.block_metric( cube_.model.block( cube_.block ) ),
                   0.45 );

        // An unset default travels as 0 and stays unset.
        BRepMetricConstraints empty{ cube_.model };
        // Import has to accept this 0 for the default even though it lies below the 1e-6 limit.
        // Other values under the limit, such as -1 and 1e-7, are refused, and so is a 0 for a
        // block.
        empty.export_constraints( file );
        BRepMetricConstraints reread{ cube_.model };
        reread.import_constraints( file );
        EXPECT_EQ( reread.default_metric(), 0. );
        expect_refused(
          [&] { (void)reread.build_metric(); },
          "[MetricConstraints] Define at least the default metric" );
    }

    TEST_F( MetricDocument, ImportKeepsExistingAndFirstValues )
    {
        const auto& corner = cube_.model.corner( cube_.corners[0] );
        const auto& line = cube_.model.line( cube_.lines[0] );
        const auto id = [&]( const auto& component )
        { return "\"" + component.id().string() + "\""; };
        // The document has a corner that will already hold a value, one line listed twice, an
        // unknown key, and no default, gradation or version.
        const auto file =
          write( "values.json",
                 "{\"corners\": [{\"id\": " + id( corner ) +
                   ", \"metric\": 9.0}], \"lines\": [{\"id\": " + id( line ) +
                   ", \"metric\": 0.25}, {\"id\": " + id( line ) +
                   ", \"metric\": 0.75}], \"extra\": true}" );
        BRepMetricConstraints constraints{ cube_.model };
        constraints.set_default_metric( 3. );
        constraints.set_corner_metric( corner, 0.5 );
        constraints.import_constraints( file );
        // The corner keeps its 0.5 over the 9.0 in the file, and the line takes 0.25 from its
        // first entry, not 0.75. Keys absent from the document leave the default and the gradation
        // as they were.
        EXPECT_EQ( constraints.corner_metric( corner ), 0.5 );
        EXPECT_EQ( constraints.line_metric( line ), 0.25 );
        EXPECT_EQ( constraints.default_metric(), 3. );
        EXPECT_EQ( constraints.gradation(), 1.2 );

        // A top-level array is ignored.
        constraints.import_constraints( write( "array.json", "[1, 2]" ) );
        EXPECT_EQ( constraints.default_metric(), 3. );
    }

    TEST_F( MetricDocument, RefusedDocumentsChangeNothing )
    {
        const auto& line = cube_.model.line( cube_.lines[0] );
        const auto& block = cube_.model.block( cube_.block );
        const auto entry = [&]( const auto& component, std::string_view metric )
        {
            return "{\"id\": \"" + component.id().string() +
                   "\", \"metric\": " + std::string{ metric } + "}";
        };
        const uuid stranger;
        // The offending number follows this prefix in short form: 1e-7 is reported as 1e-07 and -1
        // without decimals.
        const std::string epsilon =
          "[MetricConstraints] Metric should be larger than epsilon, provided ";
        // Several rows put a valid value beside the bad one, so applying entries while reading
        // would leave a trace. A repeated entry is checked even though the first one would win, as
        // the -3 row shows, and a line's id is refused under corners although the model contains
        // it.
        const std::vector< std::pair< std::string, std::string > > refused{
            { "{\"default\": -1, \"lines\": [" + entry( line, "0.1" ) + "]}",
              epsilon + "-1" },
            { "{\"default\": 1e-7}", epsilon + "1e-07" },
            { "{\"gradation\": 0.9}",
              "[MetricConstraints] Gradation should be larger than 1, "
              "provided 0.9" },
            { "{\"gradation\": 1}",
              "[MetricConstraints] Gradation should be larger than 1, "
              "provided 1" },
            { "{\"default\": 5, \"lines\": [" + entry( line, "0.1" ) +
                "], "
                "\"blocks\": [" +
                entry( block, "0" ) + "]}",
              epsilon + "0" },
            { "{\"lines\": [" + entry( line, "0.1" ) + ", " +
                entry( line, "-3" ) + "]}",
              epsilon + "-3" },
            { "{\"default\": 5, \"corners\": {}}",
              "[MetricConstraints] JSON value is not an array for corners" },
            { "{\"lines\": [" + entry( line, "0.1" ) + "], \"corners\": [" +
                entry( line, "0.5" ) + "]}",
              "[MetricConstraints] The id " + line.id().string() +
                " under corners names no component of that kind in the "
                "model" },
            { "{\"lines\": [{\"id\": \"" + stranger.string() +
                "\", \"metric\": 0.5}]}",
              "[MetricConstraints] The id " + stranger.string() +
                " under lines names no component of that kind in the model" },
        };
        // One object serves all rows, so anything leaked by a refused document would also spoil
        // the rows after it.
        BRepMetricConstraints constraints{ cube_.model };
        constraints.set_default_metric( 2. );
        for ( const auto& [text, message] : refused )
        {
            const auto file = write( "refused.json", text );
            expect_refused( [&] { constraints.import_constraints( file ); },
                            message );
            EXPECT_EQ( constraints.default_metric(), 2. ) << text;
            EXPECT_EQ( constraints.gradation(), 1.2 ) << text;
            EXPECT_FALSE( constraints.line_metric( line ) ) << text;
            EXPECT_FALSE( constraints.block_metric( block ) ) << text;
        }

        // The JSON library's own errors pass through, nothing applied.
        for ( const std::string text :
              { "{\"default\": 0.5,",
                "",
                "{\"default\": \"big\"}",
                "{\"lines\": [{\"metric\": 0.5}]}",
                "{\"default\": 0.5, \"lines\": [[0.5]]}" } )
        {
            // The texts are cut short, empty, of the wrong type, lacking an id, and with an array
            // in place of an entry. Parse, type and missing key errors share the base class
            // expected here. The last text has a valid default ahead of the bad entry, so values
            // may be applied only once the whole document has been read.
            const auto file = write( "malformed.json", text );
            EXPECT_THROW( constraints.import_constraints( file ),
                          nlohmann::json::exception )
              << text;
            EXPECT_EQ( constraints.default_metric(), 2. ) << text;
        }
        const auto bad_id = write(
          "id.json",
          "{\"default\": 0.5, \"lines\": [{\"id\": \"x\", \"metric\": 1}]}" );
        // This text is well-formed JSON, so the failure comes from turning "x" into an id and
        // arrives as the model library's exception, again with the valid default of 0.5 not
        // applied.
        EXPECT_THROW( constraints.import_constraints( bad_id ),
                      KernovaException );
        EXPECT_EQ( constraints.default_metric(), 2. );

        // Deeply nested text is refused, not a crash.
        const auto deep =
          write( "deep.json",
                 std::string( 100000, '[' ) + std::string( 100000, ']' ) );
        // The brackets balance, so this is valid JSON with an array at the top. The call has to
        // return normally with nothing applied, as it does for [1, 2]; an exception would fail the
        // test.
        constraints.import_constraints( deep );
        EXPECT_EQ( constraints.default_metric(), 2. );
    }

    TEST_F( MetricDocument, FileNamesAndFailingFiles )
    {
        BRepMetricConstraints constraints{ cube_.model };
        constraints.set_default_metric( 1. );
        // The extension is case sensitive and must come last, and a name that merely ends in the
        // letters is not enough. The empty name stands for the test directory.
        for ( const auto* name : { "a.JSON", "a.json.bak", "a_json", "" } )
        {
            const auto file = path( name );
            expect_refused( [&] { constraints.export_constraints( file ); },
                            "[MetricConstraints] Only json file supported" );
            expect_refused( [&] { constraints.import_constraints( file ); },
                            "[MetricConstraints] Only json file supported" );
            // A refused name must not leave a file behind. Directories are excepted because the
            // empty name resolves to the test directory, which does exist.
            EXPECT_FALSE( fs::exists( file ) && !fs::is_directory( file ) );
        }
        constraints.export_constraints( path( "a.b.json" ) );
        EXPECT_TRUE( fs::exists( path( "a.b.json" ) ) );
        {
            // A bare "json" is a valid name, in the working directory.
            const auto previous = fs::current_path();
            fs::current_path( path( "" ) );
            constraints.export_constraints( "json" );
            constraints.import_constraints( "json" );
            // The working directory belongs to the whole process, so it is put back before the
            // fixture deletes the directory it points to.
            fs::current_path( previous );
            EXPECT_TRUE( fs::exists( path( "json" ) ) );
        }

        // The parent folder does not exist, and export reports that instead of creating it.
        const auto missing = path( "missing/out.json" );
        expect_refused( [&] { constraints.export_constraints( missing ); },
                        "[MetricConstraints] Cannot open file " + missing +
                          " for writing" );
        // Only regular files are read: a directory or a pipe is refused
        // without being opened.
        const auto directory = path( "folder.json" );
        fs::create_directory( directory );
        const auto pipe = path( "pipe.json" );
        // Opening a pipe for reading blocks until a writer appears, so an import that opened it
        // would hang the test. The assertion stops the test if no pipe could be made, since the
        // loop would then only try a missing file.
        ASSERT_EQ( mkfifo( pipe.c_str(), 0600 ), 0 );
        for ( const auto& file : { missing, directory, pipe } )
        {
            expect_refused( [&] { constraints.import_constraints( file ); },
                            "[MetricConstraints] Cannot open file: " + file );
        }
        // This device opens normally but fails each write as if the disk were full. With buffered
        // output the error may surface only on flushing, so export has to check the stream after
        // that. The link supplies the required extension, and systems without the device skip the
        // step.
        if ( fs::exists( "/dev/full" ) )
        {
            const auto full = path( "full.json" );
            fs::create_symlink( "/dev/full", full );
            expect_refused( [&] { constraints.export_constraints( full ); },
                            "[MetricConstraints] Cannot write file " + full );
        }
    }

    TEST_F( MetricDocument, SectionDocumentsCarryBlocks )
    {
        const auto square = fixtures::triangulated_square();
        // This id names nothing in the section. A three-dimensional model refuses unknown ids,
        // whereas here the block entry is accepted and must reappear in the exported copy. The
        // section class has no block setter, so the document is the way in for such a value.
        const auto block_id = uuid{};
        const auto file = write(
          "section.json",
          "{\"default\": 2, \"gradation\": 1.5, \"blocks\": [{\"id\": \"" +
            block_id.string() + "\", \"metric\": 0.5}]}" );
        SectionMetricConstraints constraints{ square.model };
        constraints.import_constraints( file );
        EXPECT_EQ( constraints.default_metric(), 2. );
        EXPECT_EQ( constraints.gradation(), 1.5 );
        const auto copy = path( "copy.json" );
        constraints.export_constraints( copy );
        EXPECT_NE( read( copy ).find( block_id.string() ), std::string::npos );
        // The block value sizes the grid cells but is not painted.
        const auto& metric = constraints.build_metric();
        // At the point (0.5, 0.5) the result is 1, which is neither the default of 2 nor the
        // block's 0.5.
        EXPECT_EQ( metric.metric( Point< 2 >{ { 0.5, 0.5 } } ), 1. );
    }
} // namespace
