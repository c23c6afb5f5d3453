// Forward declarations of the engine layer's main types, for headers that only name them
// (a registration function, a pointer or reference in a declaration). A header that needs a
// type's members or size includes that type's own header.
#pragma once

namespace eng {

class Engine;
class Registry;
class Scene;
class GameObject;
class Component;
class Collider;
class Event;
class Store;
class Log;
class Input;
class Random;
class Clock;
class Status;
struct TypeInfo;
template <class T>
class Ref;
template <class T>
class TypeBuilder;

}  // namespace eng
