/*
 * Encodes and decodes the byte stream of native files. The writer appends values to one buffer in
 * memory, and save() adds a checksum and writes everything at once. The reader loads the whole
 * file, checks its header and checksum on construction, then hands out values while position_
 * moves towards end_. The stream holds no type marks, so values must be read in the order and with
 * the types used to write them. Problems found in the content end in fail(), which names the
 * calling function and the file.
 */
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <kernova/basic/exception.h>
#include <kernova/basic/text.h>
#include <kernova/io/input_file.h>
#include <kernova/io/native_format.h>
#include <limits>

namespace quarn::detail
{
    namespace
    {
        // Numbers are copied byte for byte from memory, so the file layout is that of the machine:
        // the 32-bit value 1 is stored as 01 00 00 00.
        static_assert( std::endian::native == std::endian::little,
                       "The native format is written in little-endian order" );

        constexpr std::string_view MAGIC{ "KERNOVA\x1a", 8 };
        // Length of a uuid in text form, 32 hexadecimal digits and 4 hyphens. It is stored without
        // a length before it.
        constexpr std::size_t UUID_SIZE = 36;
        constexpr std::size_t CHECKSUM_SIZE = 4;

        // Entry i is the result of shifting the eight bits of byte i out, lowest bit first, with
        // the reflected CRC-32 polynomial. For i = 128, seven plain shifts leave 1, and the eighth
        // gives 0xEDB88320.
        constexpr std::array< std::uint32_t, 256 > make_crc_table()
        {
            std::array< std::uint32_t, 256 > table{};
            for ( std::uint32_t i = 0; i < 256; i++ )
            {
                auto value = i;
                for ( int bit = 0; bit < 8; bit++ )
                {
                    value = ( value & 1U ) != 0 ? 0xEDB88320U ^ ( value >> 1 )
                                                : value >> 1;
                }
                table[i] = value;
            }
            return table;
        }

    } // namespace

    // Handles one byte per step through the table, which is computed at compile time. Empty input
    // gives 0, as the initial value and the final inversion cancel out.
    std::uint32_t native_checksum( std::string_view bytes )
    {
        static constexpr auto table = make_crc_table();
        std::uint32_t crc{ 0xFFFFFFFFU };
        for ( const auto byte : bytes )
        {
            crc = table[( crc ^ static_cast< std::uint8_t >( byte ) ) & 0xFFU] ^
                  ( crc >> 8 );
        }
        return crc ^ 0xFFFFFFFFU;
    }

    namespace
    {
        // The type T alone decides how many bytes are written, so callers pass fixed-width types
        // that match the reader's.
        template< typename T >
        void append( std::string& buffer, T value )
        {
            char bytes[sizeof( T )];
            std::memcpy( bytes, &value, sizeof( T ) );
            buffer.append( bytes, sizeof( T ) );
        }
    } // namespace

    // The header is the magic, the version at offset 8, the length of the kind at offset 12 and
    // its text from offset 16. The reader's constructor follows the same order.
    NativeWriter::NativeWriter( std::string_view kind )
    {
        buffer_.append( MAGIC );
        write_u32( NATIVE_FORMAT_VERSION );
        write_string( kind );
    }

    void NativeWriter::write_u8( std::uint8_t value )
    {
        append( buffer_, value );
    }

    void NativeWriter::write_u32( std::uint32_t value )
    {
        append( buffer_, value );
    }

    void NativeWriter::write_f64( double value )
    {
        append( buffer_, value );
    }

    void NativeWriter::write_string( std::string_view value )
    {
        // The length is stored on 32 bits. Without this check a text of 4294967296 characters
        // would be stored with length 0, and its characters would be read as the next values.
        if ( value.size() > std::numeric_limits< std::uint32_t >::max() )
        {
            throw KernovaException(
              "[NativeWriter] Text too long to be saved: ",
              value.size(),
              " characters" );
        }
        write_u32( static_cast< std::uint32_t >( value.size() ) );
        buffer_.append( value );
    }

    void NativeWriter::write_uuid( const uuid& value )
    {
        buffer_.append( value.string() );
    }

    // Call it once, after the last write, because the checksum becomes part of the buffer.
    void NativeWriter::save( std::string_view function,
                             std::string_view filename )
    {
        // The checksum is computed before append() changes the buffer, so it covers every byte
        // except its own.
        append( buffer_, native_checksum( buffer_ ) );
        std::ofstream file{ std::string{ filename },
                            std::ios::binary | std::ios::trunc };
        if ( !file )
        {
            throw KernovaException(
              "[", function, "] Cannot open file: ", filename );
        }
        file.write( buffer_.data(),
                    static_cast< std::streamsize >( buffer_.size() ) );
        // Closing flushes what is still buffered, so a write error may only show here; the stream
        // is therefore tested after it.
        file.close();
        if ( !file )
        {
            throw KernovaException(
              "[", function, "] Cannot write file: ", filename );
        }
    }

    NativeReader::NativeReader( std::string_view function,
                                std::string_view filename,
                                std::string_view expected_kind )
      : function_( function )
      , filename_( filename )
    {
        // Opened at its end, so that the position gives the file size.
        auto file = open_input_file(
          function_, filename_, std::ios::binary | std::ios::ate );
        const auto end = file.tellg();
        // tellg() returns -1 on failure, which would become a huge size once converted.
        if ( end < 0 )
        {
            throw KernovaException(
              "[", function_, "] Cannot read file: ", filename_ );
        }
        const auto size = static_cast< std::size_t >( end );
        buffer_.resize( size );
        file.seekg( 0 );
        file.read( buffer_.data(), static_cast< std::streamsize >( size ) );
        if ( !file )
        {
            throw KernovaException(
              "[", function_, "] Cannot read file: ", filename_ );
        }
        end_ = buffer_.size();
        if ( end_ < MAGIC.size() ||
             std::string_view{ buffer_ }.substr( 0, MAGIC.size() ) != MAGIC )
        {
            fail( "not a Kernova native file" );
        }
        position_ = MAGIC.size();
        // Requires room for both version and checksum, hence at least 16 bytes in all. This also
        // keeps the subtraction from end_ below from reaching into the version.
        if ( remaining() < sizeof( std::uint32_t ) + CHECKSUM_SIZE )
        {
            fail( "file truncated" );
        }
        // The version is judged before the checksum, so a file of a newer format is reported as
        // such whatever its ending looks like.
        const auto version = read_u32();
        if ( version > NATIVE_FORMAT_VERSION )
        {
            fail( concatenate( "format version ",
                               version,
                               " is newer than the supported version ",
                               NATIVE_FORMAT_VERSION ) );
        }
        if ( version == 0 )
        {
            fail( "file corrupted (invalid format version 0)" );
        }
        // From here on no read can enter the checksum. In a file of 100 bytes, end_ becomes 96:
        // bytes 0 to 95 are covered and bytes 96 to 99 hold the stored value.
        end_ -= CHECKSUM_SIZE;
        std::uint32_t stored{ 0 };
        std::memcpy( &stored, buffer_.data() + end_, CHECKSUM_SIZE );
        if ( stored !=
             native_checksum( std::string_view{ buffer_ }.substr( 0, end_ ) ) )
        {
            fail( "file corrupted or truncated (checksum mismatch)" );
        }
        // Reading the kind leaves position_ on the first byte of the payload.
        const auto kind = read_string();
        if ( kind != expected_kind )
        {
            fail(
              concatenate( "it holds a ", kind, ", not a ", expected_kind ) );
        }
    }

    void NativeReader::fail( std::string_view reason ) const
    {
        // A reason may quote the file's strings: other bytes than printable
        // ASCII are written \xHH, so that the message stays text.
        std::string text;
        text.reserve( reason.size() );
        for ( const char c : reason )
        {
            // Where char is signed, a byte such as 0xff would be negative and give a wrong index
            // into HEX. As unsigned, 0x0a is written \x0a.
            const auto byte = static_cast< unsigned char >( c );
            if ( byte < 0x20 || byte > 0x7e )
            {
                constexpr std::string_view HEX{ "0123456789abcdef" };
                text += "\\x";
                text += HEX[byte >> 4];
                text += HEX[byte & 0xf];
            }
            else
            {
                text += c;
            }
        }
        throw KernovaException(
          "[", function_, "] Cannot load ", filename_, ": ", text );
    }

    // Reached from guarded(): the refusal's own message is put in parentheses and escaped by
    // fail() like any other reason.
    void NativeReader::fail_with_refusal( const KernovaException& error ) const
    {
        fail( concatenate( "file corrupted (", error.what(), ")" ) );
    }

    // Must come before position_ moves, which keeps position_ at or below end_. Comparing with
    // remaining() avoids adding a large size to position_, which could overflow.
    void NativeReader::need( std::size_t nb_bytes ) const
    {
        if ( nb_bytes > remaining() )
        {
            fail( "file corrupted (data past its end)" );
        }
    }

    std::uint8_t NativeReader::read_u8()
    {
        need( 1 );
        return static_cast< std::uint8_t >( buffer_[position_++] );
    }

    std::uint32_t NativeReader::read_u32()
    {
        need( sizeof( std::uint32_t ) );
        std::uint32_t value{ 0 };
        // Copied instead of cast, because strings of any length come before and the position may
        // not be aligned.
        std::memcpy( &value, buffer_.data() + position_, sizeof( value ) );
        position_ += sizeof( value );
        return value;
    }

    double NativeReader::read_f64()
    {
        need( sizeof( double ) );
        double value{ 0 };
        std::memcpy( &value, buffer_.data() + position_, sizeof( value ) );
        position_ += sizeof( value );
        return value;
    }

    bool NativeReader::read_bool()
    {
        const auto value = read_u8();
        if ( value > 1 )
        {
            fail( "file corrupted (invalid flag)" );
        }
        return value == 1;
    }

    std::string NativeReader::read_string()
    {
        const auto size = read_u32();
        // substr() would silently return a shorter text if the size went past the buffer, so the
        // size is checked first. A size of 0 gives an empty string.
        need( size );
        std::string value = buffer_.substr( position_, size );
        position_ += size;
        return value;
    }

    uuid NativeReader::read_uuid()
    {
        need( UUID_SIZE );
        const std::string_view text{ buffer_.data() + position_, UUID_SIZE };
        position_ += UUID_SIZE;
        // A refused text is reported again through fail(), so that the message names the file. As
        // fail() does not return, no value is needed after the catch.
        try
        {
            return uuid{ text };
        }
        catch ( const KernovaException& )
        {
            fail( "file corrupted (invalid uuid)" );
        }
    }

    // Bounds the count before a caller uses it. With 100 bytes left and items of at least 8, 12 is
    // accepted and 13 refused. Dividing avoids the overflow a product could cause; a minimum of 0
    // leaves only the NO_ID test.
    index_t NativeReader::read_count( std::size_t min_item_bytes )
    {
        const auto count = read_u32();
        if ( count == NO_ID ||
             ( min_item_bytes > 0 && count > remaining() / min_item_bytes ) )
        {
            fail( concatenate( "file corrupted (a count of ",
                               count,
                               " does not fit in the file)" ) );
        }
        return count;
    }

    // With a limit of 8, indices 0 to 7 pass and 8 is refused. A limit of 0 refuses everything,
    // except NO_ID when allowed.
    index_t NativeReader::read_index( index_t limit, bool allow_no_id )
    {
        const auto index = read_u32();
        if ( index >= limit && !( allow_no_id && index == NO_ID ) )
        {
            fail( concatenate(
              "file corrupted (index ", index, " out of range ", limit, ")" ) );
        }
        return index;
    }

    // To be called after the last read. The checksum lies beyond end_ and does not count as
    // leftover data.
    void NativeReader::expect_end() const
    {
        if ( position_ != end_ )
        {
            fail( "file corrupted (unexpected data at its end)" );
        }
    }
} // namespace quarn::detail
