/*
 * Saves a small sample with the native writer, damages its bytes in known ways and expects the
 * native reader to refuse each result with a message that gives the reason. sample_file writes the
 * fields and read_sample reads them back, so the two must keep the same order and types.
 * with_checksum seals edited bytes again, so that the checks behind the checksum are reached. The
 * refusal cases share one file name and run one after another, each overwriting the file before it
 * is read.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/io/native_format.h>
#include <kernova/io/testing/files.h>
#include <string>

namespace quarn
{
    namespace
    {
        using testing_files::read_bytes;
        using testing_files::write_bytes;

        // The prefix keeps these files apart from those of other tests, since temporary_file puts
        // every name of a run in one folder.
        std::string native_format_file( const std::string& name )
        {
            return testing_files::temporary_file( "native_format_" + name );
        }

        /// Replaces the checksum so that the damage is only the one made.
        std::string with_checksum( std::string bytes )
        {
            // The last four bytes are the checksum and are not part of what it covers. The input
            // needs at least four bytes, or the subtraction wraps around.
            bytes.resize( bytes.size() - 4 );
            const auto checksum = detail::native_checksum( bytes );
            bytes.append( reinterpret_cast< const char* >( &checksum ), 4 );
            return bytes;
        }

        // The first three fields are compared with fixed values, so a damaged file must either
        // keep them intact or be refused before they are read.
        void read_sample( detail::NativeReader& reader )
        {
            EXPECT_EQ( reader.read_u8(), 7 );
            EXPECT_TRUE( reader.read_bool() );
            EXPECT_EQ( reader.read_string(), "name" );
            // The 8 is the size in bytes of one f64, so the reader can weigh the count against the
            // data before the loop relies on it.
            const auto count = reader.read_count( 8 );
            for ( index_t i = 0; i < count; i++ )
            {
                static_cast< void >( reader.read_f64() );
            }
            static_cast< void >( reader.read_uuid() );
            // Indices 0 to 9 are accepted and, because of the true, NO_ID as well: the default
            // sample stores NO_ID and has to load.
            static_cast< void >( reader.read_index( 10, true ) );
            reader.expect_end();
        }

        // The count is written as given, but three doubles follow whatever it says. A count of 3
        // gives a valid file; another value gives a file with a correct checksum and a wrong
        // count.
        std::string sample_file( const std::string& filename,
                                 std::uint32_t count,
                                 std::uint32_t index = NO_ID )
        {
            detail::NativeWriter writer{ "Sample" };
            writer.write_u8( 7 );
            writer.write_bool( true );
            writer.write_string( "name" );
            writer.write_u32( count );
            for ( index_t i = 0; i < 3; i++ )
            {
                writer.write_f64( 0.1 * i );
            }
            writer.write_uuid( uuid{} );
            writer.write_u32( index );
            writer.save( "save_sample", filename );
            return read_bytes( filename );
        }

        TEST( NativeFormat, RoundTrip )
        {
            const auto filename = native_format_file( "round_trip" );
            sample_file( filename, 3 );
            detail::NativeReader reader{ "load_sample", filename, "Sample" };
            read_sample( reader );
        }

        TEST( NativeFormat, RefusesDamagedFiles )
        {
            const auto filename = native_format_file( "damaged" );
            const auto valid = sample_file( filename, 3 );
            // The version follows the 8 bytes of the magic. The text of the kind starts 8 bytes
            // after it, at offset 16.
            const auto version_at = 8;
            struct Case
            {
                const char* name;
                // Called in the loop and not while the table is built, because some cases save to
                // the shared file themselves.
                std::function< std::string() > bytes;
                const char* reason;
            };
            const std::vector< Case > cases{
                { "empty",
                  [] { return std::string{}; },
                  "not a Kernova native file" },
                { "header only",
                  [&] { return valid.substr( 0, 12 ); },
                  "truncated" },
                { "truncated",
                  [&] { return valid.substr( 0, valid.size() / 2 ); },
                  "checksum" },
                { "last byte missing",
                  [&] { return valid.substr( 0, valid.size() - 1 ); },
                  "checksum" },
                { "byte flipped",
                  [&]
                  {
                      auto bytes = valid;
                      // Flips a single bit and keeps the old checksum, which no longer matches.
                      bytes[bytes.size() / 2] ^= 0x10;
                      return bytes;
                  },
                  "checksum" },
                { "other magic",
                  [&]
                  {
                      auto bytes = valid;
                      // The checksum is stale here too, yet the expected message is about the
                      // magic, so the magic has to be tested first.
                      bytes[0] = 'X';
                      return bytes;
                  },
                  "not a Kernova native file" },
                { "newer version",
                  [&]
                  {
                      auto bytes = valid;
                      // Without the new checksum this would be reported as a checksum error and
                      // the version test would not be reached.
                      bytes[version_at] = 2;
                      return with_checksum( bytes );
                  },
                  "newer" },
                { "other kind",
                  [&]
                  {
                      auto bytes = valid;
                      // Turns the stored kind from Sample into Tample.
                      bytes[version_at + 8] = 'T';
                      return with_checksum( bytes );
                  },
                  "not a Sample" },
                // Its bytes reach the message as printable text.
                { "other kind of bytes that are not text",
                  [&]
                  {
                      auto bytes = valid;
                      // The two bytes replace the S and the a, which leaves "mple" after the
                      // escaped text in the expected message.
                      bytes[version_at + 8] = '\xff';
                      bytes[version_at + 9] = '\n';
                      return with_checksum( bytes );
                  },
                  "it holds a \\xff\\x0ample, not a Sample" },
                { "count past the end",
                  [&] { return sample_file( filename, 4000000000u ); },
                  "count" },
                { "index out of range",
                  [&] { return sample_file( filename, 3, 10 ); },
                  "out of range" },
                { "data past the end",
                  [&] { return sample_file( filename, 7 ); },
                  "past its end" },
            };
            for ( const auto& test : cases )
            {
                SCOPED_TRACE( test.name );
                // The bytes are complete before write_bytes opens and empties the file, so a case
                // may read or write that same file first.
                write_bytes( filename, test.bytes() );
                try
                {
                    detail::NativeReader reader{ "load_sample",
                                                 filename,
                                                 "Sample" };
                    read_sample( reader );
                    ADD_FAILURE() << "no error";
                }
                catch ( const KernovaException& error )
                {
                    const std::string message{ error.what() };
                    EXPECT_NE(
                      message.find( "[load_sample] Cannot load " + filename ),
                      std::string::npos )
                      << message;
                    EXPECT_NE( message.find( test.reason ), std::string::npos )
                      << message;
                }
            }
        }

        TEST( NativeFormat, ReportsFilesThatCannotBeOpened )
        {
            // The slash asks for a file in a subfolder that is not created, so opening fails for
            // reading and for writing.
            const auto missing = native_format_file( "missing/file" );
            EXPECT_THROW(
              detail::NativeReader( "load_sample", missing, "Sample" ),
              KernovaException );
            try
            {
                detail::NativeWriter{ "Sample" }.save( "save_sample", missing );
                ADD_FAILURE() << "no error";
            }
            catch ( const KernovaException& error )
            {
                // The whole text is compared, so anything added to the message breaks the test.
                EXPECT_EQ( std::string{ error.what() },
                           "[save_sample] Cannot open file: " + missing );
            }
        }
    } // namespace
} // namespace quarn
