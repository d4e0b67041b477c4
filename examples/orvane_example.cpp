#include <iostream>

#include <kernova/basic/exception.h>

int main()
{
    std::cout << "orvane example: base library built" << std::endl;
    return 0;
}
